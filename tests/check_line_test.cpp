#include "check_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_text.h"
#include "input_file.h"
#include "report.h"
#include "text_reader.h"

namespace {

const std::string abc_hex = "4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32";

std::string to_hex(const digest& value) {
  return ::to_hex(value.data(), value.size());
}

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

// The longest recordable path must come back whole through the reader, and one byte more must not.
TEST(recordable, the_longest_recordable_line_reads_back_as_one_check_line) {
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
  std::size_t ten = lax.find("10");
  while (ten % 2 != 0) ten = lax.find("10", ten + 1);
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

}  // namespace
