// The lanes against single streams: two lane sets, one with the build's loops and one with the
// portable loops, take the same blocks, and each lane's engines are compared whole with an
// engine that absorbs the same bytes alone, whenever the lane is done. Each call's mask must be
// exactly the busy lanes with the fewest bytes left.
//
// Input: a key length byte (0 for the unkeyed start) and that many key bytes, with which every
// engine starts; then commands of two bytes, an operation and an argument. The operation's low
// two bits are a lane, the next two the command: 0 adds a plain block of the next bytes, 1 a
// steered block, whose bytes choose each input from the running state so that the rotation's
// positions coincide (as in engine_loops_fuzz: choice & 3 is 0 for the byte itself, 1 for the
// drift of the step after the one it is fed to, 2 for that step's advance, 3 for the value that
// makes that step's last_output equal its drift, or its advance with bit 2 set); both first
// absorb until the lane is free. An argument below 0xC0 is the block's length; from 0xC0 the
// length is (argument - 0xBF) * 257, so that blocks reach past the 16384-byte read block.
// Command 2 absorbs once; command 3 ends the lane's input: it absorbs until the lane is free,
// compares the digests and starts the lane's engines again. At the end every lane is ended.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine_checks.h"
#include "engine_coincidences.h"
#include "fuzz_check.h"
#include "veltrane_internal.h"

namespace {

using state = veltrane_internal::state;
constexpr unsigned lane_count = veltrane_lanes::count;

// A lane's three engines and the block that it holds.
struct lane {
  std::unique_ptr<veltrane> fast, portable, alone;
  std::vector<std::uint8_t> block;
  std::size_t left = 0;
  bool busy = false;
};

class lanes_run {
 public:
  lanes_run(const std::uint8_t* key, std::uint8_t key_length) : key_(key), key_length_(key_length) {
    for (lane& l : lanes_) start(l);
  }

  // Absorbs until the lane is free, then adds the block of `length` bytes from `data`.
  void add(unsigned index, const std::uint8_t* data, std::size_t length, bool steer) {
    lane& l = lanes_[index];
    while (l.busy) absorb();
    l.block.clear();
    for (std::size_t i = 0; i < length; ++i) {
      l.block.push_back(steer ? steered_input(veltrane_internal::snapshot(*l.alone), data[i])
                              : data[i]);
      if (steer) l.alone->step(l.block.back());
    }
    if (!steer) l.alone->absorb(l.block.data(), l.block.size());
    fuzz_require(fast_.add(index, *l.fast, l.block.data(), l.block.size()), "add refused");
    fuzz_require(portable_.add(index, *l.portable, l.block.data(), l.block.size()),
                 "portable add refused");
    l.left = length;
    l.busy = true;
  }

  void absorb() {
    std::size_t fewest = SIZE_MAX;
    unsigned busy = 0;
    for (unsigned i = 0; i < lane_count; ++i) {
      if (!lanes_[i].busy) continue;
      busy |= 1u << i;
      fewest = std::min(fewest, lanes_[i].left);
    }
    fuzz_require(fast_.busy() == busy && portable_.busy() == busy, "busy lanes differ");
    unsigned expected = 0;
    for (unsigned i = 0; i < lane_count; ++i) {
      if (!lanes_[i].busy) continue;
      lanes_[i].left -= fewest;
      if (lanes_[i].left == 0) expected |= 1u << i;
    }
    fuzz_require(fast_.absorb() == expected, "mask differs");
    fuzz_require(veltrane_internal::absorb_lanes_portable_loops(portable_) == expected,
                 "portable mask differs");
    for (unsigned i = 0; i < lane_count; ++i) {
      if ((expected >> i & 1) == 0) continue;
      lane& l = lanes_[i];
      l.busy = false;
      const state alone = veltrane_internal::snapshot(*l.alone);
      fuzz_require(same_state(veltrane_internal::snapshot(*l.fast), alone),
                   "lane and single stream differ");
      fuzz_require(same_state(veltrane_internal::snapshot(*l.portable), alone),
                   "portable lane and single stream differ");
    }
  }

  // Absorbs until the lane is free, compares the digests and starts the lane again.
  void end(unsigned index) {
    lane& l = lanes_[index];
    while (l.busy) absorb();
    std::uint8_t fast[32], portable[32], alone[32];
    l.fast->finish(fast, sizeof fast);
    l.portable->finish(portable, sizeof portable);
    l.alone->finish(alone, sizeof alone);
    fuzz_require(std::memcmp(fast, alone, sizeof fast) == 0, "digests differ");
    fuzz_require(std::memcmp(portable, alone, sizeof portable) == 0, "portable digests differ");
    start(l);
  }

 private:
  void start(lane& l) {
    l.fast = std::make_unique<veltrane>(key_, key_length_);
    l.portable = std::make_unique<veltrane>(key_, key_length_);
    l.alone = std::make_unique<veltrane>(key_, key_length_);
  }

  const std::uint8_t* key_;
  std::uint8_t key_length_;
  veltrane_lanes fast_;
  veltrane_lanes portable_;
  lane lanes_[lane_count];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  const std::uint8_t key_length = size > 0 ? data[pos++] : 0;
  if (size - pos < key_length) return 0;
  const std::uint8_t* key = data + pos;
  pos += key_length;

  lanes_run run(key, key_length);
  while (size - pos >= 2) {
    const std::uint8_t op = data[pos];
    const std::uint8_t arg = data[pos + 1];
    pos += 2;
    const unsigned index = op & 3u;
    switch ((op >> 2) & 3u) {
      case 0:
      case 1: {
        const std::size_t wanted = arg < 0xC0 ? arg : (arg - 0xBFu) * 257u;
        const std::size_t length = std::min(wanted, size - pos);
        run.add(index, data + pos, length, (op & 4u) != 0);
        pos += length;
        break;
      }
      case 2:
        run.absorb();
        break;
      default:
        run.end(index);
        break;
    }
  }
  for (unsigned index = 0; index < lane_count; ++index) run.end(index);
  return 0;
}
