/*
 * Checks how read_text_line cuts a file's bytes into pieces. The table cases and the many-line
 * test go through read_pieces, which drains one text_reader and returns the pieces for comparison
 * with the expected ones. The read error test calls the reader directly, since it needs the status
 * of each call.
 */
#include "text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_file.h"

namespace {

std::vector<std::string> read_pieces(const std::string& content) {
  const input_file input(content);
  text_reader reader(input.file);
  text_piece piece;
  std::vector<std::string> pieces;
  while (read_text_line(reader, piece) == read_status::piece) {
    // The explicit length keeps NUL bytes: "a\0b\n" must come back as 4 bytes, not 1.
    pieces.emplace_back(piece.text, piece.length);
  }
  // The end must be repeatable, so one more read follows the one that stopped the loop.
  EXPECT_EQ(read_text_line(reader, piece), read_status::end);
  return pieces;
}

struct reader_case {
  const char* name;
  std::string content;
  std::vector<std::string> pieces;
};

void PrintTo(const reader_case& c, std::ostream* os) {
  *os << c.name;
}

class reader : public ::testing::TestWithParam<reader_case> {};

TEST_P(reader, delivers_pieces_by_the_text_rules) {
  EXPECT_EQ(read_pieces(GetParam().content), GetParam().pieces);
}

// Exactly one full piece: a newline after it comes as a second piece, while substr(1) leaves 2046
// bytes and room for the newline.
const std::string long_line(2047, 'x');

// Literals are split after \x1a because a hex escape would also take in a following "b" or "c".
INSTANTIATE_TEST_SUITE_P(
    table, reader,
    ::testing::Values(
        reader_case{"empty_file", "", {}},
        reader_case{"lines_keep_newlines", "a\nbb\n", {"a\n", "bb\n"}},
        reader_case{"last_line_without_newline", "a\nbb", {"a\n", "bb"}},
        reader_case{"crlf_reads_as_lf", "a\r\nbb\r\n", {"a\n", "bb\n"}},
        reader_case{"lone_cr_vanishes_without_ending_the_line", "a\rb\n\r", {"ab\n"}},
        reader_case{"1a_ends_the_file",
                    "a\nb\x1a"
                    "c\nd\n",
                    {"a\n", "b"}},
        reader_case{"1a_at_line_start",
                    "a\n\x1a"
                    "b\n",
                    {"a\n"}},
        reader_case{"nul_bytes_are_kept", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
        reader_case{"2047_bytes_then_newline", long_line + "\n", {long_line, "\n"}},
        reader_case{"2046_bytes_then_newline_is_one_piece",
                    long_line.substr(1) + "\n",
                    {long_line.substr(1) + "\n"}},
        reader_case{
            "long_line_in_pieces", long_line + long_line + "yz", {long_line, long_line, "yz"}},
        reader_case{"carriage_returns_do_not_count_towards_the_piece",
                    std::string(2046, '\r') + long_line.substr(1) + "\r\n",
                    {long_line.substr(1) + "\n"}}),
    [](const ::testing::TestParamInfo<reader_case>& info) { return std::string(info.param.name); });

TEST(reader, lines_across_the_read_buffer_are_whole) {
  std::string content;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    lines.push_back(std::to_string(i * 7919) + "\n");
    // Zero to four carriage returns shift where lines fall; i = 4 gives four, then "31676\n".
    content += std::string(i % 5, '\r') + lines.back();
  }
  EXPECT_EQ(read_pieces(content), lines);
}

TEST(reader, read_error_after_open_is_reported_not_taken_for_the_end) {
  platform::raw_input file;
  // This opens, but reading at offset 0 fails because address zero is not mapped.
  ASSERT_TRUE(open_input("/proc/self/mem", file));
  text_reader reader(file);
  text_piece piece;
  EXPECT_EQ(read_text_line(reader, piece), read_status::error);
  // The error is reported once.
  EXPECT_EQ(read_text_line(reader, piece), read_status::end);
  platform::close_raw_input(file);
}

}  // namespace
