/*
 * Tests the parts below the command line: writing and parsing one check line, deciding whether a
 * path may be recorded, giving hex digits their values, reading text in pieces and matching
 * wildcards. Tables of inputs and expected results are given either as GoogleTest parameters or as
 * local arrays. The reader tests put their bytes into a scratch file, open it with open_input and
 * take pieces until the status is no longer a piece. Writer, reader and parser are also chained,
 * because the longest recordable path depends on all three.
 */
#include "check_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hex_text.h"
#include "open_input.h"
#include "report.h"
#include "text_reader.h"
#include "wildcard_match.h"

namespace {

const std::string abc_hex = "4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32";

// The leading :: is needed: in this namespace the name to_hex finds this overload first, which
// hides the global two-argument one.
std::string to_hex(const digest& value) {
  return ::to_hex(value.data(), value.size());
}

// Takes two characters for each byte, so "4A" gives 74. It uses std::stoul rather than
// hex_digit_value, so that expected digests do not depend on the code under test. The text must
// hold 2 * digest_size hex digits: a missing or unconvertible pair makes substr or stoul throw.
digest from_hex(const std::string& hex) {
  digest value{};
  for (std::size_t k = 0; k < digest_size; ++k) {
    value[k] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * k, 2), nullptr, 16));
  }
  return value;
}

TEST(check_line_text, writes_marker_upper_case_digits_space_path_newline) {
  EXPECT_EQ(check_line_text(from_hex(abc_hex), "test.txt"), "==>" + abc_hex + " test.txt\n");
  EXPECT_EQ(check_line_text(digest{}, "sub/a b"), "==>" + std::string(64, '0') + " sub/a b\n");
  EXPECT_EQ(check_line_text(from_hex(std::string(64, 'f')), ""),
            "==>" + std::string(64, 'F') + " \n");
}

TEST(check_line_text, written_lines_parse_back_to_the_same_digest_and_path) {
  const std::string paths[] = {"test.txt", "", "with space", "a[1].txt", "\xff\xfe", "-x"};
  for (const std::string& path : paths) {
    const std::string line = check_line_text(from_hex(abc_hex), path);
    const auto entry = parse_check_line(line.data(), line.size());
    ASSERT_TRUE(entry) << path;
    EXPECT_EQ(to_hex(entry->expected), abc_hex);
    EXPECT_EQ(entry->path, path);
  }
}

// A line break would split the line, a byte 1A would end the check file, and an overlong name
// would be cut. The last row has two faults, being one byte over the limit and holding 1A, and
// pins which of them is reported.
TEST(recordable, refuses_what_would_not_read_back_as_the_same_single_line) {
  const std::string longest(check_line_path_max, 'p');
  const struct {
    std::string path;
    path_outcome outcome;
  } cases[] = {
      {"a b\t[c]*?", path_outcome::recorded},
      {"", path_outcome::recorded},
      {longest, path_outcome::recorded},
      {longest + "p", path_outcome::name_too_long},
      {"a\nb", path_outcome::name_has_line_break},
      {"a\rb", path_outcome::name_has_line_break},
      {"a\n", path_outcome::name_has_line_break},
      {"a1\x1a", path_outcome::name_has_end_of_file},
      {"\x1a" + longest, path_outcome::name_has_end_of_file},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recordable(c.path), c.outcome) << c.path.size() << " bytes";
  }
}

// A scratch file holding `content`, opened for the reader as check files are; removed when the
// object goes.
class input_file {
 public:
  // Two random numbers in the name keep tests running at the same time apart. EXPECT_TRUE is used
  // because the fatal ASSERT macros cannot be used in a constructor.
  explicit input_file(const std::string& content)
      : path_((std::filesystem::temp_directory_path() /
               ("dravik_reader_" + std::to_string(std::random_device{}()) +
                std::to_string(std::random_device{}())))
                  .string()) {
    // The stream is a temporary that ends with this statement, so the bytes are flushed and the
    // file is closed before open_input. Binary mode keeps line ends as given.
    std::ofstream(path_, std::ios::binary) << content;
    opened_ = open_input(path_, file);
    EXPECT_TRUE(opened_) << path_;
  }
  ~input_file() {
    if (opened_) platform::close_raw_input(file);
    std::remove(path_.c_str());
  }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  platform::raw_input file;

 private:
  std::string path_;
  bool opened_ = false;
};

// The longest recordable path must come back whole through the reader, and one byte more must not.
TEST(recordable, the_longest_recordable_line_reads_back_as_one_check_line) {
  // A piece holds at most 2047 bytes and the path starts at byte 68, which leaves 2047 - 68 = 1979
  // bytes for it. At that length the newline falls into the next piece and the path is whole. With
  // one byte more the first piece still parses as a check line, but the path has lost its last
  // byte.
  for (const std::size_t length : {check_line_path_max, check_line_path_max + 1}) {
    const std::string path(length, 'p');
    const std::string line = check_line_text(from_hex(abc_hex), path);
    const input_file input(line);
    text_reader reader(input.file);
    text_piece piece;
    ASSERT_EQ(read_text_line(reader, piece), read_status::piece);
    const auto entry = parse_check_line(piece.text, piece.length);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->path == path, length == check_line_path_max) << length;
  }
}

struct parse_case {
  const char* name;
  std::string line;
  bool is_check_line;
  std::string expected_hex;
  std::string path;
};

const std::string digits = abc_hex;
const std::string lower_digits = "4acf17d911781571f053ce82e2f70cce5470f410b717b9a699063814b6df1f32";

// The digits with a colon in place of the first "A" and "0G" in place of the byte-aligned "10".
std::string lax_digits() {
  std::string lax = digits;
  lax[lax.find('A')] = ':';
  // A match at an odd index would straddle two bytes, so the search moves on from it. In this
  // digest the first match, at index 38, already starts byte 19.
  std::size_t ten = lax.find("10");
  while (ten % 2 != 0) ten = lax.find("10", ten + 1);
  // "0G" is 0 * 16 + 16 = 16, the same as "10", and ':' counts as 10 like 'A', so the digest stays
  // the same.
  lax.replace(ten, 2, "0G");
  return lax;
}

void PrintTo(const parse_case& c, std::ostream* os) {
  *os << c.name;
}

class parse : public ::testing::TestWithParam<parse_case> {};

TEST_P(parse, picks_out_check_lines) {
  const parse_case& c = GetParam();
  const auto entry = parse_check_line(c.line.data(), c.line.size());
  ASSERT_EQ(entry.has_value(), c.is_check_line);
  if (entry) {
    EXPECT_EQ(to_hex(entry->expected), c.expected_hex);
    EXPECT_EQ(entry->path, c.path);
  }
}

// The marker is at bytes 0 to 2, the digits at 3 to 66, a separator that need not be a space at
// 67, and the path from 68. A line needs 69 bytes, its newline included, counted after the text is
// cut at the first NUL. In the last row pairs overflow a byte: "GG" is 16 * 16 + 16 = 272, leaving
// 10 hex; two spaces are 240 * 16 + 240 = 4080, leaving F0; "zz" is 35 * 16 + 35 = 595, leaving
// 53.
INSTANTIATE_TEST_SUITE_P(
    table, parse,
    ::testing::Values(
        parse_case{"plain", "==>" + digits + " test.txt\n", true, digits, "test.txt"},
        parse_case{"no_final_newline", "==>" + digits + " test.txt", true, digits, "test.txt"},
        parse_case{"empty_path", "==>" + digits + " \n", true, digits, ""},
        parse_case{"exactly_68_without_newline_is_too_short", "==>" + digits + " ", false, "", ""},
        parse_case{"69th_byte_makes_a_check_line", "==>" + digits + " x", true, digits, "x"},
        parse_case{"68_with_newline_at_67_is_too_short", "==>" + digits + "\n", false, "", ""},
        parse_case{"tab_at_67", "==>" + digits + "\tpath\n", true, digits, "path"},
        parse_case{"any_byte_at_67", "==>" + digits + "Xpath\n", true, digits, "path"},
        parse_case{"spaces_in_path_kept_whole", "==>" + digits + " a b  c \n", true, digits,
                   "a b  c "},
        parse_case{"lower_case_digits", "==>" + lower_digits + " f\n", true, digits, "f"},
        parse_case{"leading_space", " ==>" + digits + " f\n", false, "", ""},
        parse_case{"missing_equals", "=>" + digits + "  f\n", false, "", ""},
        parse_case{"marker_is_case_sensitive_bytes", "==)" + digits + " f\n", false, "", ""},
        parse_case{"empty_line", "\n", false, "", ""},
        parse_case{"nul_before_68_refuses",
                   "==>" + digits.substr(0, 10) + std::string(1, '\0') + digits.substr(11) + " f\n",
                   false, "", ""},
        parse_case{"nul_in_path_cuts_it", "==>" + digits + " ab" + std::string(1, '\0') + "cd\n",
                   true, digits, "ab"},
        parse_case{"nul_right_after_68_leaves_line_too_short",
                   "==>" + digits + " " + std::string(1, '\0') + "cd\n", false, "", ""},
        parse_case{"colon_for_a_and_0g_for_10", "==>" + lax_digits() + " f\n", true, digits, "f"},
        parse_case{"non_hex_digits_flow_through_the_formula",
                   "==>" + std::string("GG  zz") + digits.substr(6) + " f\n", true,
                   "10F053" + digits.substr(6), "f"}),
    [](const ::testing::TestParamInfo<parse_case>& info) { return std::string(info.param.name); });

// The values fit one rule: a lower-case letter counts as its capital, then 55 is taken from ASCII
// characters from 'A' on and 48 from other bytes, wrapping to one byte. So 'z' gives 90 - 55 = 35,
// and a space gives 32 - 48 = -16, which wraps to 240.
TEST(hex_digit_value, is_lax_and_never_refuses) {
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},    {'A', 10},    {'F', 15},     {'a', 10}, {'f', 15},
               {'G', 16}, {'g', 16},   {'z', 35},    {':', 10},     {'?', 15}, {' ', 240},
               {'@', 16}, {'\0', 208}, {'\x80', 80}, {'\xff', 207}, {'~', 71}};
  for (const auto& c : cases) {
    EXPECT_EQ(hex_digit_value(c.c), c.value) << static_cast<int>(static_cast<unsigned char>(c.c));
  }
}

// Copies each piece with its length, which keeps NUL bytes, before the next call fills the same
// text_piece again. After the loop, one more call must still answer end.
std::vector<std::string> read_pieces(const std::string& content) {
  const input_file input(content);
  text_reader reader(input.file);
  text_piece piece;
  std::vector<std::string> pieces;
  while (read_text_line(reader, piece) == read_status::piece) {
    pieces.emplace_back(piece.text, piece.length);
  }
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

const std::string long_line(2047, 'x');

// The limit of 2047 counts delivered bytes, newline included, so 2047 bytes and a newline give a
// second piece of "\n" alone. Carriage returns are dropped before counting: the last row has 4094
// bytes in the file but gives one piece of 2047.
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

// The numbers grow from 1 to 8 digits, with up to four carriage returns before a line, so the
// 31,592 bytes put the edges of a buffer at uneven places within lines.
TEST(reader, lines_across_the_read_buffer_are_whole) {
  std::string content;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    lines.push_back(std::to_string(i * 7919) + "\n");
    content += std::string(i % 5, '\r') + lines.back();
  }
  EXPECT_EQ(read_pieces(content), lines);
}

TEST(reader, read_error_after_open_is_reported_not_taken_for_the_end) {
  platform::raw_input file;
  // On Linux this file opens, but a read at address 0 fails because nothing is mapped there, which
  // gives an error after a successful open.
  ASSERT_TRUE(open_input("/proc/self/mem", file));
  text_reader reader(file);
  text_piece piece;
  EXPECT_EQ(read_text_line(reader, piece), read_status::error);
  EXPECT_EQ(read_text_line(reader, piece), read_status::end);
  platform::close_raw_input(file);
}

// '*' takes a run of characters, possibly none, and '?' takes exactly one; brackets, backslashes
// and letter case are literal. What counts as one character depends on valid UTF-8: E6 97 A5 is
// one, while E6 97 is cut short and counts as two. Surrogates (ED A0 80), overlong forms (E0 80
// 80) and values above 10FFFF (F4 90 80 80) count byte by byte.
TEST(wildcard_match, star_question_and_literal_characters) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "a", true},
      {"*", ".hidden", true},
      {"*", "", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.gz", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"a[1].txt", "a[1].txt", true},
      {"a[1].txt", "a1.txt", false},
      {"a\\b", "a\\b", true},
      {"ABC", "abc", false},
      {"*a*a*a*", "aaa", true},
      {"**?", "x", true},
      {"*?*?", "x", false},
      {"\xc3?", "\xc3\xa9", true},
      // The name's own characters are never wildcards.
      {"xa*", "xa*b", true},
      {"xa*b", "xa*b", true},
      {"x*", "x*", true},
      {"*b", "xa*b", true},
      {"a*", "*a", false},
      {"a?", "a?", true},
      {"?*", "*", true},
      {"a\\*", "a\\b", true},
      {"a\\?", "a\\*", true},
      {"a\\?", "ab", false},
      {"xa?b", "xa*", false},
      // "?" is one character: a whole UTF-8 sequence, or a byte that begins none.
      {"caf?.txt", "caf\xc3\xa9.txt", true},
      {"??.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt", true},
      {"?.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt", false},
      {"?", "\xf0\x9f\x98\x80", true},
      {"caf?.txt", "caf\xe9.txt", true},
      {"?", "\xe6\x97", false},
      {"??", "\xe6\x97", true},
      {"??", "\xc0\x80", true},
      {"???", "\xed\xa0\x80", true},
      {"a???", "a\xe0\x80\x80", true},
      {"c?", "c\xe0\x80\x80", false},
      {"?", "\xe0\xa0\x80", true},
      {"????", "\xf4\x90\x80\x80", true},
      {"????", "\xf0\x8f\xbf\xbf", true},
      {"?", "\xef\xbf\xbf", true},
      {"?", "\xf4\x8f\xbf\xbf", true},
      // A run of "*" never ends inside a character, so it cannot leave bytes for "?" to count.
      {"*??", "\xe6\x97\xa5", false},
      {"*?", "\xe6\x97\xa5", true},
      {"*\xa5", "\xe6\x97\xa5", false},
      {"a*?b",
       "a\xc3\xa9"
       "b",
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

}  // namespace
