// The engine's block loops against each other and against per-byte steps: after every block the
// whole states must be equal, and so must the digests at the end.
//
// Input: a key length byte (0 for the unkeyed start) and that many key bytes, then blocks, each
// a code byte followed by its bytes. A code below 0x40 is a plain block of that many bytes; from
// 0x40 to 0x7F a plain block of (code - 0x3F) * 257 bytes, so that blocks reach across the
// 16384-byte read block; from 0x80 a steered block of (code & 0x7F) bytes, where each byte
// chooses the input from the running state, so that the fuzzer can make the rotation's
// positions coincide at will: (byte & 3) 0 takes the byte itself, 1 the drift of the step after
// the one it is fed to, 2 that step's advance, 3 the value that makes that step's last_output
// equal its drift (advance with bit 2 set). The last code byte (32 without blocks) is the length
// of the digest drawn at the end.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine_checks.h"
#include "engine_coincidences.h"
#include "fuzz_check.h"
#include "veltrane_internal.h"

namespace {

using state = veltrane_internal::state;

void require_same(const veltrane& a, const veltrane& b, const char* what) {
  fuzz_require(same_state(veltrane_internal::snapshot(a), veltrane_internal::snapshot(b)), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  const std::uint8_t key_length = size > 0 ? data[pos++] : 0;
  if (size - pos < key_length) return 0;
  const std::uint8_t* key = data + pos;
  pos += key_length;

  veltrane portable(key, key_length);
  veltrane fast(key, key_length);
  veltrane by_step(key, key_length);

  std::vector<std::uint8_t> block;
  std::uint8_t last_code = 32;
  while (pos < size) {
    const std::uint8_t code = data[pos++];
    last_code = code;
    const std::size_t wanted = code < 0x40   ? code
                               : code < 0x80 ? (code - 0x3Fu) * 257u
                                             : code & 0x7Fu;
    const std::size_t length = std::min(wanted, size - pos);
    block.clear();
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint8_t b = data[pos + i];
      block.push_back(code < 0x80 ? b : steered_input(veltrane_internal::snapshot(by_step), b));
      by_step.step(block.back());
    }
    pos += length;
    veltrane_internal::absorb_portable(portable, block.data(), block.size());
    fast.absorb(block.data(), block.size());
    require_same(portable, by_step, "portable loop and steps differ");
    require_same(fast, by_step, "fast loop and steps differ");
    fuzz_require(is_permutation(veltrane_internal::snapshot(fast)),
                 "perm is no longer a permutation");
  }

  // The digest, drawn by finish with the build's loop, by the portable loop and by steps.
  const std::uint8_t digest_length = last_code;
  std::uint8_t from_fast[255];
  fast.finish(from_fast, digest_length);
  std::uint8_t churn[256];
  for (int v = 255; v >= 0; --v) churn[255 - v] = static_cast<std::uint8_t>(v);
  veltrane_internal::absorb_portable(portable, churn, sizeof churn);
  std::uint8_t from_portable[255] = {};
  veltrane_internal::steps_in_place_portable(portable, from_portable, digest_length);
  std::uint8_t from_steps[255];
  for (std::uint8_t v : churn) by_step.step(v);
  for (unsigned k = 0; k < digest_length; ++k) from_steps[k] = by_step.step(0);
  fuzz_require(std::memcmp(from_portable, from_steps, digest_length) == 0,
               "portable digest differs");
  fuzz_require(std::memcmp(from_fast, from_steps, digest_length) == 0, "digests differ");
  require_same(portable, by_step, "portable loop and steps differ after the digest");
  require_same(fast, by_step, "fast loop and steps differ after the digest");
  return 0;
}
