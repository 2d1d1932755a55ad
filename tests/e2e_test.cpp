#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_case.h"
#include "run_dravik.h"
#include "run_process.h"

namespace {

std::string nul_byte() {
  return std::string(1, '\0');
}

class e2e : public ::testing::TestWithParam<run_case> {};

TEST_P(e2e, prints_exactly_and_exits_with_the_status) {
  expect_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    generate, e2e,
    ::testing::Values(
        run_case{"one_file", {abc_file}, {"test.txt"}, line(h_abc, "test.txt"), "", 0},
        run_case{"g_option_and_argument_order",
                 {abc_file, file("a", "a"), file("e", "")},
                 {"e", "-g", "test.txt", "a"},
                 line(h_empty, "e") + line(h_abc, "test.txt") + line(h_a, "a"),
                 "",
                 0},
        run_case{"no_arguments", {}, {}, "{usage}", no_files, 1},
        run_case{"nothing_matches", {abc_file}, {"*.none", "", "nodir/*"}, "{usage}", no_files, 1},
        run_case{"only_a_missing_file_named",
                 {abc_file},
                 {"nothing"},
                 "{usage}",
                 "Can't open nothing\n" + no_files,
                 1},
        run_case{"missing_named_file_is_reported",
                 {abc_file},
                 {"nothing", "test.txt", "nodir/test.txt"},
                 line(h_abc, "test.txt"),
                 "Can't open nothing\nCan't open nodir/test.txt\n",
                 2},
        run_case{
            "unknown_option_before_any_file", {abc_file}, {"test.txt", "-x"}, "{usage}", "", 1},
        run_case{"h_option", {abc_file}, {"-h", "test.txt"}, "{usage}", "", 1},
        run_case{"q_option", {abc_file}, {"-q"}, "{usage}", "", 1},
        run_case{"lone_dash", {abc_file}, {"test.txt", "-"}, "{usage}", "", 1},
        run_case{"later_g_overrides_c_for_earlier_files",
                 {abc_file},
                 {"-c", "test.txt", "-G"},
                 line(h_abc, "test.txt"),
                 "",
                 0},
        run_case{"pattern_in_subdirectory",
                 {dir("sub"), file("sub/x.txt", "a"), file("sub/y", "")},
                 {"sub/*.txt"},
                 line(h_a, "sub/x.txt"),
                 "",
                 0},
        run_case{
            "dot_slash_kept_in_path", {abc_file}, {"./test.txt"}, line(h_abc, "./test.txt"), "", 0},
        run_case{"question_mark_is_one_character",
                 {file("a1", "a"), file("a22", "")},
                 {"a?"},
                 line(h_a, "a1"),
                 "",
                 0},
        run_case{"brackets_are_literal",
                 {file("a[1].txt", "a"), file("a1.txt", "")},
                 {"a[1].txt"},
                 line(h_a, "a[1].txt"),
                 "",
                 0},
        run_case{"brackets_are_literal_in_patterns",
                 {file("a[1].txt", "a"), file("a1.txt", "")},
                 {"a[*"},
                 line(h_a, "a[1].txt"),
                 "",
                 0},
        run_case{"star_includes_hidden_files_not_directories",
                 {file(".hidden", "a"), file("v", "abc"), dir("d"), sym_link("ld", "d")},
                 {"*"},
                 line(h_a, ".hidden") + line(h_abc, "v"),
                 "",
                 0,
                 true},
        run_case{"named_directory_yields_nothing",
                 {dir("d"), dir("d/e")},
                 {"d", ".", "..", "d/."},
                 "{usage}",
                 no_files,
                 1},
        run_case{"link_to_file_is_followed",
                 {abc_file, sym_link("l", "test.txt")},
                 {"l", "l*"},
                 line(h_abc, "l") + line(h_abc, "l"),
                 "",
                 0},
        run_case{"dangling_link_cannot_be_opened",
                 {sym_link("gone", "nowhere"), abc_file},
                 {"gone", "test.txt"},
                 line(zeros, "gone") + line(h_abc, "test.txt"),
                 "Can't open gone\n",
                 2},
        run_case{"dangling_link_by_pattern",
                 {sym_link("gone", "nowhere")},
                 {"g*"},
                 line(zeros, "gone"),
                 "Can't open gone\n",
                 2},
        run_case{"read_error_gives_zero_digest_not_a_partial_one",
                 {abc_file},
                 {"/proc/self/mem", "test.txt"},
                 line(zeros, "/proc/self/mem") + line(h_abc, "test.txt"),
                 "Can't read /proc/self/mem\n",
                 2},
        run_case{"name_with_newline_is_not_recorded",
                 {file("x\ny", "a"), abc_file},
                 {"x?y", "test.txt"},
                 line(h_abc, "test.txt"),
                 "Can't record a name with a line break: x\ny\n",
                 2},
        run_case{"name_with_carriage_return_alone_counts_as_no_file",
                 {file("x\ry", "a")},
                 {"x*"},
                 "{usage}",
                 "Can't record a name with a line break: x\ry\n" + no_files,
                 1},
        run_case{"forged_line_in_a_name_is_refused",
                 {file("a\n==>" + h_a + " b", "abc")},
                 {"a*"},
                 "{usage}",
                 "Can't record a name with a line break: a\n==>" + h_a + " b\n" + no_files,
                 1},
        run_case{"dash_file_reached_through_dot_slash",
                 {file("-x", "a")},
                 {"./-x"},
                 line(h_a, "./-x"),
                 "",
                 0},
        run_case{"one_read_block",
                 {file("b", std::string(16384, 'a'))},
                 {"b"},
                 line("2E5D47138C865CD2A9C383719012BC7C6DDEEB263EBF6F53247E73C23F72D44D", "b"),
                 "",
                 0},
        run_case{"one_block_and_a_byte",
                 {file("b", std::string(16385, 'a'))},
                 {"b"},
                 line("B2233782DA783F63DEBE365C8C06BD77BA9D04D082B4FE34EC0550B53ABA8548", "b"),
                 "",
                 0},
        run_case{"full_disk_on_standard_output",
                 {abc_file},
                 {"test.txt"},
                 "",
                 cant_write,
                 2,
                 false,
                 "/dev/full"},
        run_case{"usage_keeps_status_1_on_a_full_disk", {}, {"-h"}, "", "", 1, false, "/dev/full"}),
    [](const ::testing::TestParamInfo<run_case>& info) { return std::string(info.param.name); });

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    check, e2e,
    ::testing::Values(
        run_case{"ok", {abc_file, file("list", abc_line)}, {"-c", "list"}, ok_test, "", 0},
        run_case{"one_byte_changed",
                 {file("test.txt", "abd"), file("list", abc_line)},
                 {"-c", "list"},
                 "",
                 failed("test.txt", h_abc, hex_digest("abd")),
                 2},
        run_case{"lower_case_digits",
                 {abc_file, file("list", lower(abc_line))},
                 {"-c", "list"},
                 ok_test,
                 "",
                 0},
        run_case{
            "colon_and_0g_still_ok",
            {abc_file,
             file(
                 "list",
                 "==>4:CF17D911781571F053CE82E2F70CCE5470F40GB717B9A699063814B6DF1F32 test.txt\n")},
            {"-c", "list"},
            ok_test,
            "",
            0},
        run_case{
            "other_non_hex_digit_fails_with_converted_expected",
            {abc_file,
             file(
                 "list",
                 "==>4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1FX2 test.txt\n")},
            {"-c", "list"},
            "",
            failed("test.txt", "4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F12",
                   h_abc),
            2},
        run_case{"empty_path",
                 {file("list", line(h_abc, ""))},
                 {"-c", "list"},
                 "",
                 "Can't open \n" + failed("", h_abc, zeros),
                 2},
        run_case{"missing_file",
                 {file("list", line(h_abc, "gone"))},
                 {"-c", "list"},
                 "",
                 "Can't open gone\n" + failed("gone", h_abc, zeros),
                 2},
        run_case{"missing_file_never_ok_against_zeros",
                 {file("list", line(zeros, "gone"))},
                 {"-c", "list"},
                 "",
                 "Can't open gone\n" + failed("gone", zeros, zeros),
                 2},
        run_case{"directory_named_by_a_line",
                 {dir("d"), file("list", line(h_abc, "d"))},
                 {"-c", "list"},
                 "",
                 "Can't open d\n" + failed("d", h_abc, zeros),
                 2},
        run_case{"68_bytes_is_no_check_line",
                 {file("list", "==>" + h_abc + " ")},
                 {"-c", "list"},
                 "",
                 no_lines("list"),
                 2},
        run_case{"69_bytes_is_a_check_line",
                 {file("x", "a"), file("list", "==>" + h_a + " x")},
                 {"-c", "list"},
                 "OK: x\n",
                 "",
                 0},
        run_case{"tab_at_position_67",
                 {abc_file, file("list", "==>" + h_abc + "\ttest.txt\n")},
                 {"-c", "list"},
                 ok_test,
                 "",
                 0},
        run_case{"nul_cuts_the_path",
                 {abc_file, file("list", "==>" + h_abc + " test.txt" + nul_byte() + "junk\n")},
                 {"-c", "list"},
                 ok_test,
                 "",
                 0},
        run_case{"byte_1a_ends_the_check_file",
                 {abc_file, file("list", abc_line + "\x1a" + line(h_abc, "gone"))},
                 {"-c", "list"},
                 ok_test,
                 "",
                 0},
        run_case{
            "crlf_check_file_with_trailing_1a",
            {abc_file, file("e", ""),
             file("list", "notes\r\n==>" + h_abc + " test.txt\r\n==>" + h_empty + " e\r\n\x1a")},
            {"-c", "list"},
            "OK: test.txt\nOK: e\n",
            "",
            0},
        run_case{"second_piece_of_a_long_line_is_a_check_line",
                 {abc_file, file("list", std::string(2047, 'x') + abc_line)},
                 {"-c", "list"},
                 ok_test,
                 "",
                 0},
        run_case{"first_piece_of_a_long_line_has_its_path_cut",
                 {file(std::string(200, 'p'), "abc"),
                  file("list", "==>" + h_abc + " " + std::string(2200, 'p') + "\n")},
                 {"-c", "list"},
                 "",
                 "Can't open " + std::string(1979, 'p') + "\n" +
                     failed(std::string(1979, 'p'), h_abc, zeros),
                 2},
        run_case{"same_file_listed_twice",
                 {abc_file, file("list", abc_line + abc_line)},
                 {"-c", "list"},
                 ok_test + ok_test,
                 "",
                 0},
        run_case{"ok_and_failed_lines_all_reported",
                 {abc_file, file("list", line(h_abc, "gone") + abc_line)},
                 {"-c", "list"},
                 ok_test,
                 "Can't open gone\n" + failed("gone", h_abc, zeros),
                 2},
        run_case{"check_file_listing_itself",
                 {file("list", line(h_abc, "list"))},
                 {"-c", "list"},
                 "",
                 failed("list", h_abc, hex_digest(line(h_abc, "list"))),
                 2},
        run_case{"check_file_argument_matching_nothing",
                 {},
                 {"-c", "nothing"},
                 "",
                 "Can't open nothing\n" + no_lines("nothing"),
                 2},
        run_case{"c_without_arguments", {}, {"-c"}, "", no_lines("(no check file named)"), 2},
        run_case{"several_check_files_without_lines",
                 {file("a", "text\n"), file("b", "")},
                 {"-c", "a", "b"},
                 "",
                 no_lines("any of the 2 check files"),
                 2},
        run_case{"several_check_files_by_pattern",
                 {abc_file, file("l1.chk", abc_line), file("l2.chk", abc_line)},
                 {"-c", "*.chk"},
                 ok_test + ok_test,
                 "",
                 0},
        run_case{"file_argument_before_c",
                 {abc_file, file("list", abc_line)},
                 {"list", "-c"},
                 ok_test,
                 "",
                 0},
        run_case{"check_arg_selects_check_mode",
                 {abc_file, file("list", abc_line)},
                 {"-check", "list"},
                 ok_test,
                 "",
                 0},
        run_case{"dangling_check_file",
                 {sym_link("list", "nowhere")},
                 {"-c", "list"},
                 "",
                 "Can't open list\n" + no_lines("list"),
                 2},
        run_case{"read_error_in_a_check_file",
                 {},
                 {"-c", "/proc/self/mem"},
                 "",
                 "Can't read /proc/self/mem\n" + no_lines("/proc/self/mem"),
                 2},
        run_case{"full_disk_in_check_mode",
                 {abc_file, file("list", abc_line)},
                 {"-c", "list"},
                 "",
                 cant_write,
                 2,
                 false,
                 "/dev/full"}),
    [](const ::testing::TestParamInfo<run_case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A tree of awkward names and sizes around the read block goes through generate and check mode.
class round_trip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
      big[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one", "x"},
        {"with space.txt", "a b"},
        {"a[1].txt", "bracket"},
        {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "utf-8"},
        {"block-1", std::string(16383, 'q')},
        {"block", std::string(16384, 'q')},
        {"block+1", std::string(16385, 'q')},
        {"big", big},
        {"sub/inner file", "inside"},
    };
    // Windows drops a trailing dot from a name, and its names are Unicode.
    if (posix_host) {
      files.push_back({"dots.in.name.", "..."});
      files.push_back({"\xff\xfe latin \xe9", "not utf-8"});
    }
    scratch.make_dir("sub");
    for (const auto& f : files) {
      scratch.write_file(f.first, f.second);
      names.push_back(f.first);
    }
  }

  std::string ok_lines() const {
    std::string text;
    for (const std::string& name : names) text += "OK: " + name + "\n";
    return text;
  }

  scratch_dir scratch;
  std::vector<std::string> names;
};

TEST_F(round_trip, every_file_verifies_then_exactly_the_changed_one_fails) {
  const run_result generated = run_dravik(scratch, {"*", "sub/*"});
  ASSERT_EQ(generated.status, 0) << generated.err;
  ASSERT_EQ(generated.err, "");
  ASSERT_EQ(sorted_lines(generated.out).size(), names.size());
  scratch.write_file("check.chk", generated.out);

  const run_result verified = run_dravik(scratch, {"-c", "check.chk"});
  EXPECT_EQ(sorted_lines(verified.out), sorted_lines(ok_lines()));
  EXPECT_EQ(verified.err, "");
  EXPECT_EQ(verified.status, 0);

  std::string changed = scratch.read_file("block+1");
  changed[16384] = 'r';
  scratch.write_file("block+1", changed);
  const run_result after_change = run_dravik(scratch, {"-c", "check.chk"});
  std::string expected_out;
  for (const std::string& name : names) {
    if (name != "block+1") expected_out += "OK: " + name + "\n";
  }
  EXPECT_EQ(sorted_lines(after_change.out), sorted_lines(expected_out));
  EXPECT_EQ(after_change.err,
            failed("block+1", hex_digest(std::string(16385, 'q')), hex_digest(changed)));
  EXPECT_EQ(after_change.status, 2);
}

TEST_F(round_trip, names_given_one_by_one_give_the_same_lines_as_patterns) {
  const run_result by_pattern = run_dravik(scratch, {"*", "sub/*"});
  const run_result by_name = run_dravik(scratch, names);
  EXPECT_EQ(sorted_lines(by_name.out), sorted_lines(by_pattern.out));
  EXPECT_EQ(by_name.status, 0);
}

}  // namespace
