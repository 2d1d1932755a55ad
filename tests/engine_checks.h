// Comparisons of engine states and digests for the engine tests.
#ifndef DRAVIK_TESTS_ENGINE_CHECKS_H
#define DRAVIK_TESTS_ENGINE_CHECKS_H

#include <cstdint>
#include <cstring>
#include <string>

#include "hex_text.h"
#include "veltrane_internal.h"

// Turns a finished engine's 32-byte digest into hex text, and checks state snapshots for a valid
// permutation and for equality.
inline std::string finish_hex(veltrane& engine) {
  std::uint8_t out[32];
  engine.finish(out, 32);
  return to_hex(out, sizeof out);
}

inline bool is_permutation(const veltrane_internal::state& s) {
  bool seen[256] = {};
  for (std::uint8_t v : s.perm) {
    // No repeat among 256 byte entries means each value occurs once, so no second pass is needed.
    if (seen[v]) return false;
    seen[v] = true;
  }
  return true;
}

inline bool same_state(const veltrane_internal::state& a, const veltrane_internal::state& b) {
  // A field added to the state must be compared here too, or the loop tests miss differences in
  // it.
  return std::memcmp(a.perm, b.perm, sizeof a.perm) == 0 && a.advance == b.advance &&
         a.drift == b.drift && a.churn == b.churn && a.last_input == b.last_input &&
         a.last_output == b.last_output;
}

#endif
