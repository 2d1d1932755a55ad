// Every block loop of the engine against per-byte steps, comparing the whole state: random data,
// every short length, lengths across the read block, and inputs crafted so that the rotation's
// positions coincide in every way the loops must handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_checks.h"
#include "engine_coincidences.h"
#include "veltrane_internal.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using state = veltrane_internal::state;

// A block loop, and its form that replaces each byte with the output of its step (none for the
// public call, whose loop is one of the others).
struct block_loop {
  const char* name;
  void (*absorb)(veltrane& engine, const std::uint8_t* data, std::size_t size);
  void (*steps_in_place)(veltrane& engine, std::uint8_t* bytes, std::size_t size);
};

void public_absorb(veltrane& engine, const std::uint8_t* data, std::size_t size) {
  engine.absorb(data, size);
}

const block_loop loops[] = {
    {"portable", &veltrane_internal::absorb_portable, &veltrane_internal::steps_in_place_portable},
#if VELTRANE_X86_64_LOOP
    {"x86_64", &veltrane_internal::absorb_x86_64, &veltrane_internal::steps_in_place_x86_64},
#endif
    {"absorb", &public_absorb, nullptr},
};

void PrintTo(const block_loop& loop, std::ostream* os) {
  *os << loop.name;
}

bytes random_bytes(std::mt19937& rng, std::size_t count) {
  bytes data(count);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

// A state reached from a key and some random input, so that a case does not start at the fixed
// unkeyed start only.
void start_mixed(veltrane& engine, std::mt19937& rng) {
  const bytes key = random_bytes(rng, 1 + rng() % 40);
  veltrane_internal::start_keyed(engine, key.data(), static_cast<std::uint8_t>(key.size()));
  for (std::uint8_t b : random_bytes(rng, rng() % 64)) engine.step(b);
}

// Coincidences of the rotation positions, one bit for each pair.
constexpr unsigned output_drift = 1;
constexpr unsigned output_input = 2;
constexpr unsigned output_advance = 4;
constexpr unsigned drift_input = 8;
constexpr unsigned drift_advance = 16;
constexpr unsigned input_advance = 32;

unsigned coincidences(const positions& p) {
  return (p.last_output == p.drift ? output_drift : 0) |
         (p.last_output == p.last_input ? output_input : 0) |
         (p.last_output == p.advance ? output_advance : 0) |
         (p.drift == p.last_input ? drift_input : 0) | (p.drift == p.advance ? drift_advance : 0) |
         (p.last_input == p.advance ? input_advance : 0);
}

// Feeds `data` in pieces of random length through the loop and through per-byte steps, and
// compares the whole state after every piece.
void expect_same_as_steps(const block_loop& loop, veltrane& by_loop, veltrane& by_step,
                          const bytes& data, std::mt19937& rng, std::size_t longest_piece) {
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::size_t len = std::min(data.size() - pos, rng() % (longest_piece + 1));
    loop.absorb(by_loop, data.data() + pos, len);
    for (std::size_t i = pos; i < pos + len; ++i) by_step.step(data[i]);
    pos += len;
    const state s = veltrane_internal::snapshot(by_loop);
    ASSERT_TRUE(same_state(s, veltrane_internal::snapshot(by_step))) << "at byte " << pos;
    ASSERT_TRUE(is_permutation(s)) << "at byte " << pos;
  }
}

class engine_loops : public ::testing::TestWithParam<block_loop> {};

TEST_P(engine_loops, known_vectors_in_one_call) {
  struct vector_case {
    bytes input;
    const char* digest;
  };
  bytes counting(256);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  const vector_case cases[] = {
      {{}, "C1E0DF6CE706A32FB7B25B7AC55F436AD29C9FE54B096F54A2A128BB08C9651F"},
      {{'a', 'b', 'c'}, "4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32"},
      {{'a'}, "8B3763C9E423995743A702A37CC4A82C9771C7AC04FE44990D2CF64A31171540"},
      {{0}, "1D16EEA36703A0C4FEC7942FC83C63088BCCDE1FFCB2DF96B42FE9CB08107415"},
      {counting, "838F2AC14BEDEF89C7C6314B0E9A40CCB6B946E2713753DDF353BD5B61D61636"},
      {bytes(16384, 0x61), "2E5D47138C865CD2A9C383719012BC7C6DDEEB263EBF6F53247E73C23F72D44D"},
      {bytes(16385, 0x61), "B2233782DA783F63DEBE365C8C06BD77BA9D04D082B4FE34EC0550B53ABA8548"},
  };
  for (const vector_case& c : cases) {
    veltrane engine;
    GetParam().absorb(engine, c.input.data(), c.input.size());
    EXPECT_EQ(finish_hex(engine), c.digest) << c.input.size() << " bytes";
  }
}

TEST_P(engine_loops, every_length_up_to_300_and_across_the_read_block) {
  std::mt19937 rng(300);
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len <= 300; ++len) lengths.push_back(len);
  for (std::size_t len = 16384 - 9; len <= 16384 + 9; ++len) lengths.push_back(len);
  for (std::size_t len : lengths) {
    const bytes data = random_bytes(rng, len);
    veltrane by_loop;
    veltrane by_step;
    if (len % 2 == 1) {
      start_mixed(by_loop, rng);
      veltrane_internal::restore(by_step, veltrane_internal::snapshot(by_loop));
    }
    GetParam().absorb(by_loop, data.data(), data.size());
    for (std::uint8_t b : data) by_step.step(b);
    const state s = veltrane_internal::snapshot(by_loop);
    ASSERT_TRUE(same_state(s, veltrane_internal::snapshot(by_step))) << len;
    ASSERT_TRUE(is_permutation(s)) << len;
  }
}

TEST_P(engine_loops, random_data_in_random_pieces) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 20; ++round) {
    const bytes data = random_bytes(rng, rng() % 70000);
    veltrane by_loop;
    veltrane by_step;
    if (round % 2 == 1) {
      start_mixed(by_loop, rng);
      veltrane_internal::restore(by_step, veltrane_internal::snapshot(by_loop));
    }
    expect_same_as_steps(GetParam(), by_loop, by_step, data, rng, round % 4 < 2 ? 40 : 20000);
  }
}

// Every way the four positions of one step can coincide (the 15 partitions of the four), put
// into a random state before the first step of a call.
TEST_P(engine_loops, every_partition_of_the_rotation_positions) {
  std::mt19937 rng(15);
  int partitions = 0;
  // Each position gets the number of its group; a group number is at most one above the ones
  // before it, which lists every partition once.
  for (unsigned code = 0; code < 256; ++code) {
    const unsigned group[4] = {code & 3, (code >> 2) & 3, (code >> 4) & 3, (code >> 6) & 3};
    bool canonical = group[0] == 0;
    unsigned top = 0;
    for (int i = 1; i < 4; ++i) {
      canonical = canonical && group[i] <= top + 1;
      top = std::max(top, group[i]);
    }
    if (!canonical) continue;
    ++partitions;
    for (int trial = 0; trial < 40; ++trial) {
      state s;
      for (int i = 0; i < 256; ++i) s.perm[i] = static_cast<std::uint8_t>(i);
      std::shuffle(s.perm, s.perm + 256, rng);
      // Four distinct positions, one for each group.
      std::uint8_t value[256];
      for (int i = 0; i < 256; ++i) value[i] = static_cast<std::uint8_t>(i);
      std::shuffle(value, value + 256, rng);
      // Positions in the order last_output, drift, last_input, advance.
      s.last_output = value[group[0]];
      s.last_input = value[group[2]];
      s.advance = static_cast<std::uint8_t>(value[group[3]] - 1);
      s.drift = static_cast<std::uint8_t>(value[group[1]] - s.perm[s.advance]);
      s.churn = static_cast<std::uint8_t>(rng());
      const positions p = next_positions(s);
      ASSERT_EQ(p.last_output, value[group[0]]);
      ASSERT_EQ(p.drift, value[group[1]]);
      ASSERT_EQ(p.advance, value[group[3]]);

      const bytes data = random_bytes(rng, 1 + trial % 17);
      veltrane by_loop;
      veltrane by_step;
      veltrane_internal::restore(by_loop, s);
      veltrane_internal::restore(by_step, s);
      GetParam().absorb(by_loop, data.data(), data.size());
      for (std::uint8_t b : data) by_step.step(b);
      ASSERT_TRUE(
          same_state(veltrane_internal::snapshot(by_loop), veltrane_internal::snapshot(by_step)))
          << "partition " << code << ", trial " << trial;
    }
  }
  EXPECT_EQ(partitions, 15);
}

// Long inputs whose bytes force coincidences at every position within the loops' pieces.
TEST_P(engine_loops, input_crafted_to_make_positions_coincide) {
  veltrane start;
  coincidence_input maker(veltrane_internal::snapshot(start));
  const bytes data = maker.make(6000);

  // The input does force each pair alone and each three of the four, many times.
  unsigned counts[64] = {};
  {
    veltrane replay;
    for (std::uint8_t b : data) {
      ++counts[coincidences(next_positions(veltrane_internal::snapshot(replay)))];
      replay.step(b);
    }
  }
  const unsigned forced[] = {output_drift,
                             output_input,
                             output_advance,
                             drift_input,
                             drift_advance,
                             input_advance,
                             output_drift | output_input | drift_input,
                             output_drift | output_advance | drift_advance,
                             output_input | output_advance | input_advance,
                             drift_input | drift_advance | input_advance};
  for (unsigned pattern : forced) EXPECT_GE(counts[pattern], 50u) << "coincidence " << pattern;

  std::mt19937 rng(6000);
  for (std::size_t longest : {1, 7, 9, 40, 3000}) {
    veltrane by_loop;
    veltrane by_step;
    expect_same_as_steps(GetParam(), by_loop, by_step, data, rng, longest);
  }
}

// The outputs that finish draws: every length up to 300, from random states, and the crafted
// input, against the outputs of per-byte steps.
TEST_P(engine_loops, steps_in_place_give_the_outputs_of_per_byte_steps) {
  if (GetParam().steps_in_place == nullptr) return;
  std::mt19937 rng(288);
  veltrane start;
  std::vector<bytes> inputs;
  for (std::size_t len = 0; len <= 300; ++len) inputs.push_back(random_bytes(rng, len));
  inputs.push_back(coincidence_input(veltrane_internal::snapshot(start)).make(3000));
  for (const bytes& input : inputs) {
    veltrane by_loop;
    veltrane by_step;
    if (input.size() % 2 == 1) {
      start_mixed(by_loop, rng);
      veltrane_internal::restore(by_step, veltrane_internal::snapshot(by_loop));
    }
    bytes expected;
    for (std::uint8_t b : input) expected.push_back(by_step.step(b));
    bytes data = input;
    GetParam().steps_in_place(by_loop, data.data(), data.size());
    ASSERT_EQ(data, expected) << input.size();
    ASSERT_TRUE(
        same_state(veltrane_internal::snapshot(by_loop), veltrane_internal::snapshot(by_step)))
        << input.size();
  }
}

INSTANTIATE_TEST_SUITE_P(all, engine_loops, ::testing::ValuesIn(loops),
                         [](const ::testing::TestParamInfo<block_loop>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
