// The lanes against single-stream `absorb`, with each lanes loop, comparing every engine's whole
// state: every lane count, lengths of 0 and 1 and around the read block, long random inputs in
// random blocks, lanes that end at different points and are refilled at once, and inputs
// crafted so that the rotation's positions coincide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine_checks.h"
#include "engine_coincidences.h"
#include "veltrane_internal.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using state = veltrane_internal::state;

constexpr unsigned lane_count = veltrane_lanes::count;
constexpr std::size_t read_block = 16384;

// The loops behind veltrane_lanes::absorb, and the public call, which uses one of them.
struct lanes_loop {
  const char* name;
  unsigned (*absorb)(veltrane_lanes& lanes);
};

unsigned public_absorb(veltrane_lanes& lanes) {
  return lanes.absorb();
}

const lanes_loop loops[] = {
    {"portable", &veltrane_internal::absorb_lanes_portable_loops},
#if VELTRANE_X86_64_LOOP
    {"x86_64", &veltrane_internal::absorb_lanes_x86_64_loops},
#endif
    {"absorb", &public_absorb},
};

void PrintTo(const lanes_loop& loop, std::ostream* os) {
  *os << loop.name;
}

bytes random_bytes(std::mt19937& rng, std::size_t count) {
  bytes data(count);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

// A state reached from a key and some random input, so that an input need not start at the
// fixed unkeyed start.
state mixed_start(std::mt19937& rng) {
  veltrane engine;
  const bytes key = random_bytes(rng, 1 + rng() % 40);
  veltrane_internal::start_keyed(engine, key.data(), static_cast<std::uint8_t>(key.size()));
  for (std::uint8_t b : random_bytes(rng, rng() % 64)) engine.step(b);
  return veltrane_internal::snapshot(engine);
}

state unkeyed_start() {
  veltrane engine;
  return veltrane_internal::snapshot(engine);
}

// One input for the lanes: its start, its bytes, and the sizes of the blocks it is added in
// (their sum is the input's length).
struct input {
  state start;
  bytes data;
  std::vector<std::size_t> blocks;
};

std::vector<std::size_t> read_blocks(std::size_t length) {
  std::vector<std::size_t> blocks;
  for (std::size_t pos = 0; pos < length; pos += read_block) {
    blocks.push_back(std::min(read_block, length - pos));
  }
  return blocks;
}

// Cuts `length` bytes into blocks of 0 to `longest` bytes.
std::vector<std::size_t> random_blocks(std::mt19937& rng, std::size_t length, std::size_t longest) {
  std::vector<std::size_t> blocks;
  for (std::size_t pos = 0; pos < length;) {
    const std::size_t size = std::min(length - pos, rng() % (longest + 1));
    blocks.push_back(size);
    pos += size;
  }
  return blocks;
}

// Runs the inputs through `lanes` lanes, as a caller that digests several files would: every
// lane takes the next input as soon as it is free, and adds an input's next block as soon as the
// one before is done. Checks each call's mask (exactly the busy lanes with the fewest bytes
// left) and the busy lanes after it, and each input's whole state at its end against `absorb` of
// all its bytes from the same start.
void expect_same_as_absorb(const lanes_loop& loop, unsigned lanes,
                           const std::vector<input>& inputs) {
  struct lane {
    const input* in = nullptr;
    std::size_t block = 0;
    std::size_t pos = 0;
    std::size_t left = 0;
    std::unique_ptr<veltrane> engine;
  };
  veltrane_lanes set;
  lane lane_of[lane_count];
  std::size_t next_input = 0;

  // Adds the lane's next block, or at the end of its input checks it and takes the next input;
  // false once there is nothing left for the lane.
  const auto refill = [&](unsigned l) {
    lane& ln = lane_of[l];
    for (;;) {
      if (ln.in != nullptr && ln.block < ln.in->blocks.size()) {
        const std::size_t size = ln.in->blocks[ln.block++];
        EXPECT_TRUE(set.add(l, *ln.engine, ln.in->data.data() + ln.pos, size));
        ln.pos += size;
        ln.left = size;
        return true;
      }
      if (ln.in != nullptr) {
        veltrane by_absorb;
        veltrane_internal::restore(by_absorb, ln.in->start);
        by_absorb.absorb(ln.in->data.data(), ln.in->data.size());
        const state s = veltrane_internal::snapshot(*ln.engine);
        EXPECT_TRUE(same_state(s, veltrane_internal::snapshot(by_absorb)))
            << "input " << (ln.in - inputs.data()) << " of " << ln.in->data.size() << " bytes";
        EXPECT_TRUE(is_permutation(s));
        ln.in = nullptr;
      }
      if (next_input == inputs.size()) return false;
      ln.in = &inputs[next_input++];
      ln.block = 0;
      ln.pos = 0;
      ln.engine = std::make_unique<veltrane>();
      veltrane_internal::restore(*ln.engine, ln.in->start);
    }
  };

  unsigned busy = 0;
  for (unsigned l = 0; l < lanes; ++l) {
    if (refill(l)) busy |= 1u << l;
  }
  while (busy != 0) {
    ASSERT_EQ(set.busy(), busy);
    std::size_t fewest = SIZE_MAX;
    for (unsigned l = 0; l < lanes; ++l) {
      if ((busy >> l & 1) != 0) fewest = std::min(fewest, lane_of[l].left);
    }
    unsigned expected = 0;
    for (unsigned l = 0; l < lanes; ++l) {
      if ((busy >> l & 1) == 0) continue;
      lane_of[l].left -= fewest;
      if (lane_of[l].left == 0) expected |= 1u << l;
    }
    const unsigned done = loop.absorb(set);
    ASSERT_EQ(done, expected);
    busy &= ~done;
    ASSERT_EQ(set.busy(), busy);
    for (unsigned l = 0; l < lanes; ++l) {
      if ((done >> l & 1) != 0 && refill(l)) busy |= 1u << l;
    }
  }
  EXPECT_EQ(loop.absorb(set), 0u);
  EXPECT_EQ(next_input, inputs.size());
}

class engine_lanes : public ::testing::TestWithParam<lanes_loop> {};

// Short lengths in every way their ends can meet, the 8-byte pieces and the read block, in
// blocks as files are read; the inputs start at the unkeyed start and at mixed states by turns.
TEST_P(engine_lanes, every_lane_count_short_lengths_and_the_read_block) {
  std::mt19937 rng(4);
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len <= 40; ++len) lengths.push_back(len);
  for (std::size_t len : {255, 256, 257, 4096}) lengths.push_back(len);
  for (std::size_t len = read_block - 9; len <= read_block + 9; ++len) lengths.push_back(len);
  lengths.push_back(2 * read_block);
  lengths.push_back(2 * read_block + 1);
  std::vector<input> inputs;
  for (std::size_t len : lengths) {
    const state start = inputs.size() % 2 == 0 ? unkeyed_start() : mixed_start(rng);
    inputs.push_back({start, random_bytes(rng, len), read_blocks(len)});
  }
  for (unsigned lanes = 1; lanes <= lane_count; ++lanes) {
    SCOPED_TRACE(testing::Message() << lanes << " lanes");
    expect_same_as_absorb(GetParam(), lanes, inputs);
    // The same inputs from the longest down, so that each length meets other neighbours.
    std::vector<input> reversed(inputs.rbegin(), inputs.rend());
    expect_same_as_absorb(GetParam(), lanes, reversed);
  }
}

// Inputs of one length in every lane end together: one call returns every lane.
TEST_P(engine_lanes, equal_lengths_end_together) {
  std::mt19937 rng(8);
  for (std::size_t len : {0, 1, 2, 9, 16, 17, 5000}) {
    for (unsigned lanes = 1; lanes <= lane_count; ++lanes) {
      std::vector<input> inputs;
      for (unsigned l = 0; l < lanes; ++l) {
        inputs.push_back({mixed_start(rng), random_bytes(rng, len), {len}});
      }
      SCOPED_TRACE(testing::Message() << lanes << " lanes of " << len << " bytes");
      expect_same_as_absorb(GetParam(), lanes, inputs);
    }
  }
}

// Long random inputs in random blocks, empty blocks among them, so that the lanes end at every
// kind of point relative to each other.
TEST_P(engine_lanes, long_random_inputs_in_random_blocks) {
  std::mt19937 rng(20270101);
  for (unsigned lanes = 1; lanes <= lane_count; ++lanes) {
    std::vector<input> inputs;
    for (int i = 0; i < 12; ++i) {
      const std::size_t len = rng() % 70000;
      const std::size_t longest = i % 3 == 0 ? 40 : 20000;
      const state start = i % 2 == 0 ? unkeyed_start() : mixed_start(rng);
      inputs.push_back({start, random_bytes(rng, len), random_blocks(rng, len, longest)});
    }
    SCOPED_TRACE(testing::Message() << lanes << " lanes");
    expect_same_as_absorb(GetParam(), lanes, inputs);
  }
}

// Inputs whose bytes force every coincidence of the rotation's positions, many times, in each
// lane at once, from different starts.
TEST_P(engine_lanes, input_crafted_to_make_positions_coincide) {
  std::mt19937 rng(6000);
  std::vector<input> inputs;
  for (unsigned i = 0; i < 2 * lane_count; ++i) {
    const state start = i == 0 ? unkeyed_start() : mixed_start(rng);
    const bytes data = coincidence_input(start).make(6000);
    inputs.push_back({start, data, random_blocks(rng, data.size(), i % 2 == 0 ? 9 : 3000)});
  }
  expect_same_as_absorb(GetParam(), lane_count, inputs);
}

INSTANTIATE_TEST_SUITE_P(all, engine_lanes, ::testing::ValuesIn(loops),
                         [](const ::testing::TestParamInfo<lanes_loop>& info) {
                           return std::string(info.param.name);
                         });

// What the interface refuses, and what a call does when some lanes have nothing left.
TEST(engine_lanes_calls, refusals_empty_blocks_and_masks) {
  const bytes data(20, 0x61);
  veltrane a, b, c;
  veltrane_lanes lanes;
  EXPECT_EQ(lanes.absorb(), 0u) << "no lane is busy";
  EXPECT_FALSE(lanes.add(lane_count, a, data.data(), 5)) << "no such lane";
  EXPECT_EQ(lanes.busy(), 0u);

  ASSERT_TRUE(lanes.add(3, a, data.data(), 10));
  EXPECT_FALSE(lanes.add(3, b, data.data(), 10)) << "the lane is busy";
  ASSERT_TRUE(lanes.add(1, b, nullptr, 0));
  ASSERT_TRUE(lanes.add(0, c, data.data(), 10));
  EXPECT_EQ(lanes.busy(), 0b1011u);

  // The empty block is done at once, and the other lanes take nothing in that call.
  EXPECT_EQ(lanes.absorb(), 0b0010u);
  veltrane fresh;
  EXPECT_TRUE(same_state(veltrane_internal::snapshot(b), veltrane_internal::snapshot(fresh)));
  EXPECT_EQ(lanes.busy(), 0b1001u);
  EXPECT_EQ(lanes.absorb(), 0b1001u);
  EXPECT_EQ(lanes.busy(), 0u);
  EXPECT_EQ(lanes.absorb(), 0u);

  veltrane by_absorb;
  by_absorb.absorb(data.data(), 10);
  EXPECT_TRUE(same_state(veltrane_internal::snapshot(a), veltrane_internal::snapshot(by_absorb)));
  EXPECT_TRUE(same_state(veltrane_internal::snapshot(c), veltrane_internal::snapshot(by_absorb)));
  // A free lane takes the engine again, and the digest goes on from where the first block left it.
  ASSERT_TRUE(lanes.add(3, a, data.data() + 10, 10));
  EXPECT_EQ(lanes.absorb(), 0b1000u);
  by_absorb.absorb(data.data() + 10, 10);
  EXPECT_EQ(finish_hex(a), finish_hex(by_absorb));
}

// A freed slot is wiped, so that no digest state stays behind in the lanes.
TEST(engine_lanes_calls, done_lanes_leave_no_state_behind) {
  const bytes data(100, 0x5A);
  veltrane engines[lane_count];
  veltrane_lanes lanes;
  for (unsigned l = 0; l < lane_count; ++l) ASSERT_TRUE(lanes.add(l, engines[l], data.data(), l));
  while (lanes.absorb() != 0) {
  }
  for (unsigned l = 0; l < lane_count; ++l) {
    veltrane wiped;
    veltrane_internal::wipe(wiped);
    EXPECT_TRUE(same_state(veltrane_internal::snapshot(veltrane_internal::lanes_slot(lanes, l)),
                           veltrane_internal::snapshot(wiped)))
        << "slot " << l;
  }
}

}  // namespace
