// The keyed start. Expected values come from tests/keyed_vectors.py, a second transcription of the
// engine; the keyed_vectors_agree test checks that the table below still matches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_checks.h"
#include "hex_text.h"
#include "veltrane_internal.h"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes text(const char* s) {
  return bytes(s, s + std::strlen(s));
}

bytes one_to_ff() {
  bytes key(255);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  return key;
}

veltrane_internal::state keyed_state(const bytes& key) {
  veltrane engine(key.data(), static_cast<std::uint8_t>(key.size()));
  return veltrane_internal::snapshot(engine);
}

const std::uint8_t abc[] = {'a', 'b', 'c'};

struct keyed_case {
  const char* name;
  bytes key;
  const char* digest;
};

void PrintTo(const keyed_case& c, std::ostream* os) {
  *os << c.name;
}

std::string test_name(const ::testing::TestParamInfo<keyed_case>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

class keyed_vectors : public ::testing::TestWithParam<keyed_case> {};

TEST_P(keyed_vectors, abc_gives_the_known_digest_by_block_and_byte_by_byte) {
  const keyed_case& c = GetParam();
  const auto length = static_cast<std::uint8_t>(c.key.size());
  veltrane by_block(c.key.data(), length);
  by_block.absorb(abc, sizeof abc);
  EXPECT_EQ(finish_hex(by_block), c.digest);
  veltrane by_step(c.key.data(), length);
  for (std::uint8_t b : abc) by_step.step(b);
  EXPECT_EQ(finish_hex(by_step), c.digest);
}

// "k" already needs the twelve-try reduction twice, with u above the limit on the twelfth try;
// "dd" finds u equal to the limit there, which the reduction must still turn into 0.
INSTANTIATE_TEST_SUITE_P(
    known, keyed_vectors,
    ::testing::Values(
        keyed_case{"k", text("k"),
                   "CB3457FCDF6B3EBBD5E46A7CC294FBBD1B49AB65905292B4A676F7C0F17BD890"},
        keyed_case{"key", text("key"),
                   "9A7D31F1AD009D0BCE4E9688273D5953FCECE42737751CFCCF97DFF8A213D3B2"},
        keyed_case{"00", bytes(1, 0x00),
                   "470DBD84552643B539735EA6354BF85188462B50E14F45BE52FBFE8A50C3E12C"},
        keyed_case{"FF", bytes(1, 0xFF),
                   "0C4F545CFEF1ACA99F72784DF1CD0CBF6B32AC0EDE8508A3AFDF1756DDD0504B"},
        keyed_case{"01..FF", one_to_ff(),
                   "D642891396DC88425BEFF0092F66912A6CACB664059E7B8AA3E92200B86F93DD"},
        keyed_case{"00 x255", bytes(255, 0x00),
                   "DAF30ACE01ABC59FFBFBCE265456DA56176060CA1766167A2AC8F1CCAA304236"},
        keyed_case{"FF x255", bytes(255, 0xFF),
                   "61E3B7235C6D8285942D839924FFA61125447492ED05FFE3C08D02EFAF517CC4"},
        keyed_case{"dd", text("dd"),
                   "171E9C00EFBB2788901A399EE880B44D61382F0066E49898DCE2C6C33E7F550B"}),
    test_name);

TEST(keyed_start, leaves_a_permutation_with_indices_taken_from_it) {
  for (const bytes& key :
       {text("k"), bytes{0x00}, text("key"), one_to_ff(), bytes(255, 0x00), bytes(255, 0xFF)}) {
    const veltrane_internal::state s = keyed_state(key);
    SCOPED_TRACE(to_hex(key.data(), key.size()));
    EXPECT_TRUE(is_permutation(s));
    EXPECT_EQ(s.advance, s.perm[1]);
    EXPECT_EQ(s.drift, s.perm[3]);
    EXPECT_EQ(s.churn, s.perm[5]);
    EXPECT_EQ(s.last_input, s.perm[7]);
  }
}

// last_output comes from the final key_sum, which only the second transcription can tell.
TEST(keyed_start, key_of_length_one_gives_the_known_state) {
  const veltrane_internal::state s = keyed_state(text("k"));
  const std::uint8_t head[16] = {182, 177, 148, 179, 162, 173, 180, 184,
                                 171, 172, 176, 183, 181, 147, 178, 185};
  EXPECT_EQ(to_hex(s.perm, 16), to_hex(head, 16));
  EXPECT_EQ(s.advance, 177);
  EXPECT_EQ(s.drift, 179);
  EXPECT_EQ(s.churn, 173);
  EXPECT_EQ(s.last_input, 184);
  EXPECT_EQ(s.last_output, 142);
}

TEST(keyed_start, the_key_is_not_kept) {
  bytes key = text("key");
  veltrane engine(key.data(), static_cast<std::uint8_t>(key.size()));
  std::fill(key.begin(), key.end(), 0);
  engine.absorb(abc, sizeof abc);
  EXPECT_EQ(finish_hex(engine), "9A7D31F1AD009D0BCE4E9688273D5953FCECE42737751CFCCF97DFF8A213D3B2");
}

TEST(keyed_start, no_key_or_length_zero_gives_the_unkeyed_start) {
  const veltrane unkeyed;
  const veltrane_internal::state expected = veltrane_internal::snapshot(unkeyed);
  const bytes key = text("key");

  const veltrane length_zero(key.data(), 0);
  EXPECT_TRUE(same_state(veltrane_internal::snapshot(length_zero), expected));
  const veltrane null_key(nullptr, 3);
  EXPECT_TRUE(same_state(veltrane_internal::snapshot(null_key), expected));

  // A restart with length 0 must set the whole state, not just leave the keyed one in place.
  veltrane restarted(key.data(), 3);
  veltrane_internal::start_keyed(restarted, key.data(), 0);
  EXPECT_TRUE(same_state(veltrane_internal::snapshot(restarted), expected));
}

TEST(key_draw, limit_zero_returns_zero_and_consumes_nothing) {
  const veltrane engine;
  const bytes key = text("key");
  std::uint8_t key_sum = 77;
  unsigned key_pos = 1;
  EXPECT_EQ(veltrane_internal::key_draw(engine, 0, key.data(), 3, key_sum, key_pos), 0);
  EXPECT_EQ(key_sum, 77);
  EXPECT_EQ(key_pos, 1u);
}

// With limit 255 the first try always succeeds: key_sum = perm[10] + 'k' + 1 (the pass over the
// one-byte key) = 245 + 107 + 1, and the position wraps back to 0.
TEST(key_draw, key_of_length_one_adds_its_length_after_every_byte) {
  const veltrane engine;
  const bytes key = text("k");
  std::uint8_t key_sum = 10;
  unsigned key_pos = 0;
  EXPECT_EQ(veltrane_internal::key_draw(engine, 255, key.data(), 1, key_sum, key_pos), 97);
  EXPECT_EQ(key_sum, 97);
  EXPECT_EQ(key_pos, 0u);
}

// From the unkeyed start this key makes all of the first twelve tries land above 128; the twelfth
// (u = 130) is reduced to 130 mod 128. Reducing one try early or late gives another value.
TEST(key_draw, twelfth_try_is_reduced_below_the_limit) {
  const veltrane engine;
  const bytes key = {0x82, 0x6B};
  std::uint8_t key_sum = 0;
  unsigned key_pos = 0;
  EXPECT_EQ(veltrane_internal::key_draw(engine, 128, key.data(), 2, key_sum, key_pos), 2);
  EXPECT_EQ(key_sum, 130);
  EXPECT_EQ(key_pos, 0u);
}

TEST(keyed_start, random_blocks_match_per_byte_steps) {
  std::mt19937 rng(20261223);
  for (const bytes& key : {text("k"), text("key"), one_to_ff()}) {
    const auto length = static_cast<std::uint8_t>(key.size());
    bytes data(20000);
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
    veltrane by_step(key.data(), length);
    veltrane by_block(key.data(), length);
    std::size_t pos = 0;
    while (pos < data.size()) {
      const std::size_t len =
          std::min(data.size() - pos, std::uniform_int_distribution<std::size_t>(0, 5000)(rng));
      by_block.absorb(data.data() + pos, len);
      for (std::size_t i = pos; i < pos + len; ++i) by_step.step(data[i]);
      pos += len;
      ASSERT_TRUE(
          same_state(veltrane_internal::snapshot(by_block), veltrane_internal::snapshot(by_step)))
          << pos;
    }
    EXPECT_EQ(finish_hex(by_block), finish_hex(by_step));
  }
}

}  // namespace
