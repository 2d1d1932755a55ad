/*
 * Checks the unkeyed engine by running the same input through different routes and comparing
 * digests or snapshots of the state. The step route is the reference, absorb in one or several
 * pieces must agree with it, and fixed digests and a worked first step tie both to known values.
 * Finishing comes last on an engine, because it churns the state that the comparisons need. The
 * remaining tests cover finishing, wiping and destruction.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine_checks.h"
#include "hex_text.h"
#include "veltrane_internal.h"

namespace {

using bytes = std::vector<std::uint8_t>;

std::string digest_by_steps(const bytes& input) {
  veltrane engine;
  for (std::uint8_t b : input) engine.step(b);
  return finish_hex(engine);
}

// For empty input data() may be null, so the "empty" case also requires absorb to accept a null
// pointer with size 0.
std::string digest_by_block(const bytes& input) {
  veltrane engine;
  engine.absorb(input.data(), input.size());
  return finish_hex(engine);
}

bytes repeated(std::size_t count, std::uint8_t value) {
  return bytes(count, value);
}

// Values wrap after 255, so index 256 holds 0 again and longer inputs repeat every 256 bytes.
bytes counting(std::size_t count) {
  bytes data(count);
  for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(i);
  return data;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The digest is compared as text and must be upper case.
struct vector_case {
  const char* name;
  bytes input;
  const char* digest;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise failures print the raw bytes of the case.
void PrintTo(const vector_case& c, std::ostream* os) {
  *os << c.name;
}

class engine_vectors : public ::testing::TestWithParam<vector_case> {};

TEST_P(engine_vectors, one_block_and_byte_by_byte_give_the_known_digest) {
  const vector_case& c = GetParam();
  EXPECT_EQ(digest_by_block(c.input), c.digest);
  EXPECT_EQ(digest_by_steps(c.input), c.digest);
}

INSTANTIATE_TEST_SUITE_P(
    known, engine_vectors,
    ::testing::Values(
        vector_case{
            "empty", {}, "C1E0DF6CE706A32FB7B25B7AC55F436AD29C9FE54B096F54A2A128BB08C9651F"},
        vector_case{"abc",
                    {'a', 'b', 'c'},
                    "4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32"},
        vector_case{"a", {'a'}, "8B3763C9E423995743A702A37CC4A82C9771C7AC04FE44990D2CF64A31171540"},
        vector_case{
            "zero", {0}, "1D16EEA36703A0C4FEC7942FC83C63088BCCDE1FFCB2DF96B42FE9CB08107415"},
        vector_case{"counting_256", counting(256),
                    "838F2AC14BEDEF89C7C6314B0E9A40CCB6B946E2713753DDF353BD5B61D61636"},
        vector_case{"a_16384", repeated(16384, 0x61),
                    "2E5D47138C865CD2A9C383719012BC7C6DDEEB263EBF6F53247E73C23F72D44D"},
        vector_case{"a_16385", repeated(16385, 0x61),
                    "B2233782DA783F63DEBE365C8C06BD77BA9D04D082B4FE34EC0550B53ABA8548"}),
    [](const ::testing::TestParamInfo<vector_case>& info) { return std::string(info.param.name); });

TEST(engine, unkeyed_start_is_the_reversed_permutation_with_fixed_indices) {
  veltrane engine;
  const veltrane_internal::state s = veltrane_internal::snapshot(engine);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(s.perm[i], 255 - i) << i;
  EXPECT_EQ(s.advance, 1);
  EXPECT_EQ(s.drift, 3);
  EXPECT_EQ(s.churn, 5);
  EXPECT_EQ(s.last_input, 7);
  EXPECT_EQ(s.last_output, 11);
}

TEST(engine, first_zero_step_leaves_the_worked_example_state) {
  veltrane engine;
  EXPECT_EQ(engine.step(0), 0xF9);
  const veltrane_internal::state s = veltrane_internal::snapshot(engine);
  EXPECT_EQ(s.advance, 2);
  EXPECT_EQ(s.drift, 1);
  EXPECT_EQ(s.churn, 16);
  EXPECT_EQ(s.last_input, 0);
  EXPECT_EQ(s.last_output, 0xF9);
  // Among these 13 entries only positions 1, 2, 7 and 11 differ from the start: 254, 253, 248, 244
  // became 248, 244, 253, 254. The permutation check covers the entries beyond them.
  const std::uint8_t head[13] = {255, 248, 244, 252, 251, 250, 249, 253, 247, 246, 245, 254, 243};
  EXPECT_EQ(to_hex(s.perm, 13), to_hex(head, 13));
  EXPECT_TRUE(is_permutation(s));
}

TEST(engine, eight_zero_steps_give_the_worked_example_outputs) {
  veltrane engine;
  std::uint8_t out[8];
  for (std::uint8_t& b : out) b = engine.step(0);
  EXPECT_EQ(to_hex(out, 8), "F9FCEF08EF0B0EE3");
}

TEST(engine, finish_of_length_zero_still_churns_256_steps) {
  veltrane churned;
  churned.finish(nullptr, 0);
  veltrane stepped;
  // The counter is an int because an unsigned byte would never fall below 0 and the loop would not
  // end.
  for (int v = 255; v >= 0; --v) stepped.step(static_cast<std::uint8_t>(v));
  EXPECT_TRUE(
      same_state(veltrane_internal::snapshot(churned), veltrane_internal::snapshot(stepped)));
}

// Holds only while the requested length does not influence the bytes produced.
TEST(engine, finish_output_is_a_prefix_of_longer_output) {
  veltrane short_engine;
  veltrane long_engine;
  std::uint8_t short_out[5];
  std::uint8_t long_out[255];
  short_engine.finish(short_out, 5);
  long_engine.finish(long_out, 255);
  EXPECT_EQ(to_hex(short_out, 5), to_hex(long_out, 5));
}

TEST(engine, wipe_zeroes_every_entry_and_index) {
  veltrane engine;
  engine.absorb(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  veltrane_internal::wipe(engine);
  const veltrane_internal::state s = veltrane_internal::snapshot(engine);
  for (std::uint8_t v : s.perm) ASSERT_EQ(v, 0);
  // The OR is 0 only if all five indices are 0.
  EXPECT_EQ(s.advance | s.drift | s.churn | s.last_input | s.last_output, 0);
}

// Compilers may drop stores to an object whose lifetime is ending, so the raw bytes are read after
// an explicit destructor call. Placement new keeps the storage alive for that.
TEST(engine, destruction_wipes_the_storage_before_it_is_released) {
  alignas(veltrane) unsigned char storage[sizeof(veltrane)];
  veltrane* engine = new (storage) veltrane();
  engine->absorb(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  engine->~veltrane();
  for (unsigned char b : storage) ASSERT_EQ(b, 0);
}

// Random data makes rotation positions coincide often; the block loop must handle every such case
// exactly as the per-byte step does, and keep the permutation intact.
TEST(engine, random_splits_into_blocks_match_per_byte_steps) {
  // The fixed seed makes a failure repeatable, though the lengths drawn may differ between
  // standard libraries.
  std::mt19937 rng(20261222);
  for (int round = 0; round < 200; ++round) {
    bytes data(std::uniform_int_distribution<std::size_t>(0, 40000)(rng));
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
    veltrane by_step;
    veltrane by_block;
    std::size_t pos = 0;
    while (pos < data.size()) {
      // A draw of 0 tests an empty absorb and leaves pos unchanged, so the loop draws again. Draws
      // above 16384 can carry one call past a whole read block.
      const std::size_t len =
          std::min(data.size() - pos, std::uniform_int_distribution<std::size_t>(0, 20000)(rng));
      by_block.absorb(data.data() + pos, len);
      for (std::size_t i = pos; i < pos + len; ++i) by_step.step(data[i]);
      pos += len;
      // Comparing after each piece stops at the first one that diverges, which a digest alone
      // could not locate.
      ASSERT_TRUE(
          same_state(veltrane_internal::snapshot(by_block), veltrane_internal::snapshot(by_step)))
          << round << " @" << pos;
      ASSERT_TRUE(is_permutation(veltrane_internal::snapshot(by_block)));
    }
    EXPECT_EQ(finish_hex(by_block), finish_hex(by_step));
  }
}

// Every split point around the 16384-byte read block, with one and two cuts.
TEST(engine, splits_around_the_read_block_do_not_change_the_digest) {
  const bytes data = counting(16384 + 64);
  const std::string whole = digest_by_steps(data);
  // Cuts run from 16320 to 16448 inclusive; the last leaves an empty second piece.
  for (std::size_t cut = 16384 - 64; cut <= data.size(); ++cut) {
    veltrane engine;
    engine.absorb(data.data(), cut);
    engine.absorb(data.data() + cut, data.size() - cut);
    ASSERT_EQ(finish_hex(engine), whole) << cut;
  }
  for (std::size_t first = 0; first < 40; ++first) {
    // Starting at first makes the middle piece empty when both cuts coincide. The last piece has
    // at least 16448 - 39 = 16409 bytes, so it still exceeds a read block.
    for (std::size_t second = first; second < 40; ++second) {
      veltrane engine;
      engine.absorb(data.data(), first);
      engine.absorb(data.data() + first, second - first);
      engine.absorb(data.data() + second, data.size() - second);
      ASSERT_EQ(finish_hex(engine), whole) << first << "," << second;
    }
  }
}

}  // namespace
