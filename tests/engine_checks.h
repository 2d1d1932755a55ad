// Comparisons of engine states and digests for the engine tests.
#ifndef DRAVIK_TESTS_ENGINE_CHECKS_H
#define DRAVIK_TESTS_ENGINE_CHECKS_H

#include <cstdint>
#include <cstring>
#include <string>

#include "hex_text.h"
#include "veltrane_internal.h"

inline std::string finish_hex(veltrane& engine) {
  std::uint8_t out[32];
  engine.finish(out, 32);
  return to_hex(out, sizeof out);
}

inline bool is_permutation(const veltrane_internal::state& s) {
  bool seen[256] = {};
  for (std::uint8_t v : s.perm) {
    if (seen[v]) return false;
    seen[v] = true;
  }
  return true;
}

inline bool same_state(const veltrane_internal::state& a, const veltrane_internal::state& b) {
  return std::memcmp(a.perm, b.perm, sizeof a.perm) == 0 && a.advance == b.advance &&
         a.drift == b.drift && a.churn == b.churn && a.last_input == b.last_input &&
         a.last_output == b.last_output;
}

// The input that a steered byte `choice` stands for at state `s`, so that a fuzzer can make the
// rotation's positions coincide at will: (choice & 3) 0 takes the byte itself, 1 the drift of the
// step after the one it is fed to, 2 that step's advance, 3 the value that makes that step's
// last_output equal its drift (its advance with bit 2 set).
inline std::uint8_t steered_input(const veltrane_internal::state& s, std::uint8_t choice) {
  veltrane engine;
  veltrane_internal::restore(engine, s);
  engine.step(0);
  const veltrane_internal::state next = veltrane_internal::snapshot(engine);
  const std::uint8_t drift = static_cast<std::uint8_t>(next.drift + next.perm[next.advance]);
  const std::uint8_t advance = static_cast<std::uint8_t>(next.advance + 1);
  switch (choice & 3) {
    case 1:
      return drift;
    case 2:
      return advance;
    case 3:
      return static_cast<std::uint8_t>(((choice & 4) != 0 ? advance : drift) ^ next.last_output);
    default:
      return choice;
  }
}

#endif
