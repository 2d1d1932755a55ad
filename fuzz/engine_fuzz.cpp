// Arbitrary input, cut into arbitrary blocks, through `absorb` and through per-byte `step`: the
// two engines must hold the same state after every block and give the same digest, and the
// permutation must stay one after every call.
//
// Input: a key length byte (0 for the unkeyed start) and that many key bytes, then blocks, each
// a length byte followed by its data. A length byte with its top bit set stands for a long block
// of (low bits + 1) * 193 bytes, so that blocks beyond 255 bytes and the finish length vary too.
#include <algorithm>
#include <cstring>

#include "engine_checks.h"
#include "fuzz_check.h"
#include "veltrane_internal.h"

namespace {

void require_permutation(const veltrane& engine) {
  fuzz_require(is_permutation(veltrane_internal::snapshot(engine)),
               "perm is no longer a permutation");
}

void require_same_state(const veltrane& a, const veltrane& b) {
  fuzz_require(same_state(veltrane_internal::snapshot(a), veltrane_internal::snapshot(b)),
               "states differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  const std::uint8_t key_length = size > 0 ? data[pos++] : 0;
  if (size - pos < key_length) return 0;
  const std::uint8_t* key = data + pos;
  pos += key_length;

  veltrane by_block(key, key_length);
  veltrane by_step(key, key_length);
  require_permutation(by_block);
  require_same_state(by_block, by_step);

  std::uint8_t finish_length = 32;
  while (pos < size) {
    const std::uint8_t code = data[pos++];
    finish_length = code;
    const std::size_t wanted = (code & 0x80) != 0 ? ((code & 0x7F) + 1u) * 193u : code;
    const std::size_t length = std::min(wanted, size - pos);
    by_block.absorb(data + pos, length);
    for (std::size_t i = 0; i < length; ++i) {
      by_step.step(data[pos + i]);
      require_permutation(by_step);
    }
    pos += length;
    require_permutation(by_block);
    require_same_state(by_block, by_step);
  }

  std::uint8_t from_block[255];
  std::uint8_t from_step[255];
  by_block.finish(from_block, finish_length);
  by_step.finish(from_step, finish_length);
  fuzz_require(std::memcmp(from_block, from_step, finish_length) == 0, "digests differ");
  require_permutation(by_block);
  require_same_state(by_block, by_step);
  return 0;
}
