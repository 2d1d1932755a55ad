#include "file_note.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::optional<file_stamp> parse(const std::string& line) {
  return parse_note_line(line.data(), line.size());
}

TEST(file_note, written_in_utc_to_the_nanosecond) {
  const struct {
    file_stamp stamp;
    const char* text;
  } cases[] = {
      {{0, 0}, "#: size=0 modified=1970-01-01T00:00:00.000000000Z\n"},
      {{4096, 1735977206123456789}, "#: size=4096 modified=2025-01-04T07:53:26.123456789Z\n"},
      // Before 1970 the second counts down and the fraction up.
      {{1, -1}, "#: size=1 modified=1969-12-31T23:59:59.999999999Z\n"},
      {{UINT64_MAX, 951782400000000000},
       "#: size=18446744073709551615 modified=2000-02-29T00:00:00.000000000Z\n"},
      {{7, INT64_MAX}, "#: size=7 modified=2262-04-11T23:47:16.854775807Z\n"},
      {{7, INT64_MIN}, "#: size=7 modified=1677-09-21T00:12:43.145224192Z\n"},
  };
  for (const auto& c : cases) {
    const std::string text = note_line_text(c.stamp);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(note_line_length(c.stamp), text.size()) << c.text;
    const auto back = parse(text.substr(0, text.size() - 1));
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.stamp) << c.text;
  }
}

TEST(file_note, any_other_line_is_no_note) {
  const char* const lines[] = {
      "",
      "#: size=1 modified=1970-01-01T00:00:00.000000000Z\n",
      "#: size=1 modified=1970-01-01T00:00:00.000000000Z ",
      "#: size=1 modified=1970-01-01T00:00:00.00000000Z",
      "#: size= modified=1970-01-01T00:00:00.000000000Z",
      "#: size=18446744073709551616 modified=1970-01-01T00:00:00.000000000Z",
      "#: size=1 modified=1970-02-30T00:00:00.000000000Z",
      "#: size=1 modified=1970-13-01T00:00:00.000000000Z",
      "#: size=1 modified=1970-01-01T24:00:00.000000000Z",
      "#: size=1 modified=1970-01-01 00:00:00.000000000Z",
      "#: size=-1 modified=1970-01-01T00:00:00.000000000Z",
      "# size=1 modified=1970-01-01T00:00:00.000000000Z",
      // Past what 64 bits of nanoseconds hold.
      "#: size=1 modified=2262-04-11T23:47:16.854775808Z",
      "#: size=1 modified=9999-12-31T23:59:59.999999999Z",
      "==>4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32 a",
  };
  for (const char* line : lines) {
    EXPECT_FALSE(parse(line)) << line;
  }
}

}  // namespace
