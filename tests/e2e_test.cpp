/*
 * Runs the command-line program on files laid out in scratch directories and compares its output,
 * error text and exit status with what is expected. Rows of run_case describe the files, the
 * arguments and the result; one table covers writing check lines, the other covers -c and is also
 * run against dravik-tree. The round_trip fixture then feeds the program's own output back to it,
 * before and after a file changes. The remaining tests call run_dravik in steps, because they
 * change files between runs or send the output into the directory being recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_case.h"
#include "run_dravik.h"
#include "run_process.h"

namespace {

// A string literal passed to std::string would end at its first NUL, so the byte is made by count
// instead.
std::string nul_byte() {
  return std::string(1, '\0');
}

// Two instantiations, generate and check, use this fixture, so both tables go through the one test
// body below.
class e2e : public ::testing::TestWithParam<run_case> {};

// A relative path to sub/ longer than any one system call takes, through a directory that exists.
std::string too_long_to_search() {
  // Each round adds 7 bytes and comes back to where it started. The loop stops after 586 rounds,
  // at 4102 bytes, and the final "sub/" makes 4106. That is over the 4096 bytes Linux allows a
  // path in one call, though the directory it leads to exists.
  std::string path;
  while (path.size() <= 4100) path += "sub/../";
  return path + "sub/";
}

// The tree for the overlong paths. The file sub/leaf.chk is really there, so a run that shortened
// the path would find it and print a line for it, while the rows expect an error message and
// status 2.
const std::vector<node> deep_check_file = {abc_file, file("good.chk", abc_line), dir("sub"),
                                           file("sub/leaf.chk", abc_line)};

TEST_P(e2e, prints_exactly_and_exits_with_the_status) {
  expect_run(GetParam());
}

// Status 0 means nothing went wrong, and 2 that a file counted but something could not be opened,
// read, recorded or written. Status 1 means that no file counted or that an option led to the
// usage text. A name that exists but cannot be read, such as a dangling link, still gets a line,
// with zeros as its digest; a name that does not exist gets a message and no line. A name that
// cannot be recorded gets a message and does not count as a file. A pattern that matches nothing
// stays silent unless its directory cannot be searched.
INSTANTIATE_TEST_SUITE_P(
    generate, e2e,
    ::testing::Values(
        run_case{.name = "one_file",
                 .nodes = {abc_file},
                 .args = {"test.txt"},
                 .out = line(h_abc, "test.txt"),
                 .status = 0},
        run_case{.name = "g_option_and_argument_order",
                 .nodes = {abc_file, file("a", "a"), file("e", "")},
                 .args = {"e", "-g", "test.txt", "a"},
                 .out = line(h_empty, "e") + line(h_abc, "test.txt") + line(h_a, "a"),
                 .status = 0},
        run_case{.name = "no_arguments", .args = {}, .usage = true, .err = no_files, .status = 1},
        run_case{.name = "nothing_matches",
                 .nodes = {abc_file},
                 .args = {"*.none", "", "nodir/*"},
                 .usage = true,
                 .err = no_files,
                 .status = 1},
        run_case{.name = "only_a_missing_file_named",
                 .nodes = {abc_file},
                 .args = {"nothing"},
                 .usage = true,
                 .err = "Can't open nothing\n" + no_files,
                 .status = 1},
        run_case{.name = "missing_named_file_is_reported",
                 .nodes = {abc_file, dir("sub")},
                 .args = {"nothing", "test.txt", "nodir/test.txt", "nodir/", "sub/", "test.txt/"},
                 .out = line(h_abc, "test.txt"),
                 .err = "Can't open nothing\nCan't open nodir/test.txt\nCan't open nodir/\n"
                        "Can't open test.txt/\n",
                 .status = 2},
        run_case{.name = "unsearchable_directory_is_reported",
                 .nodes = {abc_file, locked_dir("locked")},
                 .args = {"test.txt", "locked/*", "locked/s1"},
                 .out = abc_line,
                 .err = "Can't open locked/*\nCan't open locked/s1\n",
                 .status = 2,
                 .unprivileged = true,
                 .posix_only = true},
        run_case{.name = "star_in_a_name_is_no_wildcard",
                 .nodes = {file("xa*b", "a"), file("ya", "")},
                 .args = {"xa*"},
                 .out = line(h_a, "xa*b"),
                 .status = 0,
                 .posix_only = true},
        run_case{.name = "question_mark_in_a_name_is_no_wildcard",
                 .nodes = {file("q?x", "a")},
                 .args = {"q*", "*?x"},
                 .out = line(h_a, "q?x") + line(h_a, "q?x"),
                 .status = 0,
                 .posix_only = true},
        // Were "\" a separator, both arguments would name a/b, which holds "abc".
        run_case{.name = "backslash_is_a_plain_character",
                 .nodes = {file("a\\b", "a"), dir("a"), file("a/b", "abc")},
                 .args = {"a\\b", "a\\*"},
                 .out = line(h_a, "a\\b") + line(h_a, "a\\b"),
                 .status = 0,
                 .posix_only = true},
        run_case{.name = "name_with_byte_1a_is_not_recorded",
                 .nodes = {file("a1", "a"), file("a1\x1a", "a"), file("c1", "")},
                 .args = {"a1", "a1\x1a", "c1"},
                 .out = line(h_a, "a1") + line(h_empty, "c1"),
                 .err = "Can't record a name with a byte 1A: a1\x1a\n",
                 .status = 2,
                 .posix_only = true},
        run_case{.name = "unknown_option_before_any_file",
                 .nodes = {abc_file},
                 .args = {"test.txt", "-x"},
                 .usage = true,
                 .status = 1},
        run_case{.name = "h_option",
                 .nodes = {abc_file},
                 .args = {"-h", "test.txt"},
                 .usage = true,
                 .status = 1},
        run_case{
            .name = "q_option", .nodes = {abc_file}, .args = {"-q"}, .usage = true, .status = 1},
        run_case{.name = "lone_dash",
                 .nodes = {abc_file},
                 .args = {"test.txt", "-"},
                 .usage = true,
                 .status = 1},
        run_case{.name = "later_g_overrides_c_for_earlier_files",
                 .nodes = {abc_file},
                 .args = {"-c", "test.txt", "-G"},
                 .out = line(h_abc, "test.txt"),
                 .status = 0},
        run_case{.name = "pattern_in_subdirectory",
                 .nodes = {dir("sub"), file("sub/x.txt", "a"), file("sub/y", "")},
                 .args = {"sub/*.txt"},
                 .out = line(h_a, "sub/x.txt"),
                 .status = 0},
        run_case{.name = "dot_slash_kept_in_path",
                 .nodes = {abc_file},
                 .args = {"./test.txt"},
                 .out = line(h_abc, "./test.txt"),
                 .status = 0},
        run_case{.name = "question_mark_is_one_character",
                 .nodes = {file("a1", "a"), file("a22", "")},
                 .args = {"a?"},
                 .out = line(h_a, "a1"),
                 .status = 0},
        run_case{.name = "brackets_are_literal",
                 .nodes = {file("a[1].txt", "a"), file("a1.txt", "")},
                 .args = {"a[1].txt"},
                 .out = line(h_a, "a[1].txt"),
                 .status = 0},
        run_case{.name = "brackets_are_literal_in_patterns",
                 .nodes = {file("a[1].txt", "a"), file("a1.txt", "")},
                 .args = {"a[*"},
                 .out = line(h_a, "a[1].txt"),
                 .status = 0},
        run_case{.name = "star_includes_hidden_files_not_directories",
                 .nodes = {file(".hidden", "a"), file("v", "abc"), dir("d"), sym_link("ld", "d")},
                 .args = {"*"},
                 .out = line(h_a, ".hidden") + line(h_abc, "v"),
                 .status = 0,
                 .unordered = true,
                 .posix_only = true},
        run_case{.name = "named_directory_yields_nothing",
                 .nodes = {dir("d"), dir("d/e")},
                 .args = {"d", ".", "..", "d/."},
                 .usage = true,
                 .err = no_files,
                 .status = 1},
        run_case{.name = "link_to_file_is_followed",
                 .nodes = {abc_file, sym_link("l", "test.txt")},
                 .args = {"l", "l*"},
                 .out = line(h_abc, "l") + line(h_abc, "l"),
                 .status = 0,
                 .posix_only = true},
        run_case{.name = "dangling_link_cannot_be_opened",
                 .nodes = {sym_link("gone", "nowhere"), abc_file},
                 .args = {"gone", "test.txt"},
                 .out = line(zeros, "gone") + line(h_abc, "test.txt"),
                 .err = "Can't open gone\n",
                 .status = 2,
                 .posix_only = true},
        run_case{.name = "dangling_link_by_pattern",
                 .nodes = {sym_link("gone", "nowhere")},
                 .args = {"g*"},
                 .out = line(zeros, "gone"),
                 .err = "Can't open gone\n",
                 .status = 2,
                 .posix_only = true},
        run_case{.name = "read_error_gives_zero_digest_not_a_partial_one",
                 .nodes = {abc_file},
                 .args = {"/proc/self/mem", "test.txt"},
                 .out = line(zeros, "/proc/self/mem") + line(h_abc, "test.txt"),
                 .err = "Can't read /proc/self/mem\n",
                 .status = 2,
                 .posix_only = true},
        run_case{.name = "name_with_newline_is_not_recorded",
                 .nodes = {file("x\ny", "a"), abc_file},
                 .args = {"x?y", "test.txt"},
                 .out = line(h_abc, "test.txt"),
                 .err = "Can't record a name with a line break: x\ny\n",
                 .status = 2,
                 .posix_only = true},
        run_case{.name = "name_with_carriage_return_alone_counts_as_no_file",
                 .nodes = {file("x\ry", "a")},
                 .args = {"x*"},
                 .usage = true,
                 .err = "Can't record a name with a line break: x\ry\n" + no_files,
                 .status = 1,
                 .posix_only = true},
        run_case{.name = "forged_line_in_a_name_is_refused",
                 .nodes = {file("a\n==>" + h_a + " b", "abc")},
                 .args = {"a*"},
                 .usage = true,
                 .err = "Can't record a name with a line break: a\n==>" + h_a + " b\n" + no_files,
                 .status = 1,
                 .posix_only = true},
        run_case{.name = "dash_file_reached_through_dot_slash",
                 .nodes = {file("-x", "a")},
                 .args = {"./-x"},
                 .out = line(h_a, "./-x"),
                 .status = 0},
        run_case{
            .name = "one_read_block",
            .nodes = {file("b", std::string(16384, 'a'))},
            .args = {"b"},
            .out = line("2E5D47138C865CD2A9C383719012BC7C6DDEEB263EBF6F53247E73C23F72D44D", "b"),
            .status = 0},
        run_case{
            .name = "one_block_and_a_byte",
            .nodes = {file("b", std::string(16385, 'a'))},
            .args = {"b"},
            .out = line("B2233782DA783F63DEBE365C8C06BD77BA9D04D082B4FE34EC0550B53ABA8548", "b"),
            .status = 0},
        run_case{.name = "dot_names_what_is_no_directory",
                 .nodes = {abc_file, dir("sub")},
                 .args = {"test.txt", "nosuch/.", "test.txt/..", "sub/.", "sub/..", ".", ".."},
                 .out = abc_line,
                 .err = "Can't open nosuch/.\nCan't open test.txt/..\n",
                 .status = 2},
        // "." and ".." name a directory whatever its permissions: one that may not be searched
        // is not asked for an entry of that name, which it would refuse.
        run_case{.name = "dot_names_a_directory_that_cannot_be_searched",
                 .nodes = {abc_file, locked_dir("locked")},
                 .args = {"test.txt", "locked/.", "locked/.."},
                 .out = abc_line,
                 .status = 0,
                 .unprivileged = true,
                 .posix_only = true},
        // A file is no directory, but nothing is missing: the pattern matches nothing.
        run_case{.name = "pattern_under_a_regular_file_matches_nothing",
                 .nodes = {abc_file},
                 .args = {"test.txt", "test.txt/*", "test.txt/?"},
                 .out = abc_line,
                 .status = 0},
        run_case{.name = "directory_path_too_long_to_search",
                 .nodes = deep_check_file,
                 .args = {"test.txt", too_long_to_search() + "*.chk"},
                 .out = abc_line,
                 .err = "Can't open " + too_long_to_search() + "*.chk\n",
                 .status = 2},
        run_case{.name = "name_in_a_directory_too_long_to_search",
                 .nodes = deep_check_file,
                 .args = {"test.txt", too_long_to_search() + "leaf.chk"},
                 .out = abc_line,
                 .err = "Can't open " + too_long_to_search() + "leaf.chk\n",
                 .status = 2,
                 .posix_only = true},
        run_case{.name = "question_mark_is_one_character_of_utf8",
                 .nodes = {file("caf\xc3\xa9.txt", "a"), file("cafe.txt", ""),
                           file("\xe6\x97\xa5\xe6\x9c\xac.txt", "abc"), file("x.txt", "")},
                 .args = {"caf?.txt", "??.txt"},
                 .out = line(h_a, "caf\xc3\xa9.txt") + line(h_empty, "cafe.txt") +
                        line(h_abc, "\xe6\x97\xa5\xe6\x9c\xac.txt"),
                 .status = 0,
                 .unordered = true},
        // Names are bytes: each byte that begins no UTF-8 character is one of its own.
        run_case{.name = "question_mark_is_one_stray_byte",
                 .nodes = {file("caf\xe9.txt", "a"), file("x\xe6\x97.txt", "")},
                 .args = {"caf?.txt", "x?.txt", "x??.txt"},
                 .out = line(h_a, "caf\xe9.txt") + line(h_empty, "x\xe6\x97.txt"),
                 .status = 0,
                 .posix_only = true},
        // E0 begins a character only before A0 to BF: E0 80 80, an overlong form, is three.
        run_case{.name = "question_mark_is_one_byte_of_an_overlong_form",
                 .nodes = {file("a\xe0\x80\x80", "a"), file("c\xe0\x80\x80", "")},
                 .args = {"a???", "c?"},
                 .out = line(h_a, "a\xe0\x80\x80"),
                 .status = 0,
                 .posix_only = true},
        // Standard output is captured in ../stdout: the check file being written is never recorded.
        run_case{.name = "own_output_is_passed_over",
                 .nodes = {abc_file},
                 .args = {"../stdout", "test.txt", "../stdo*"},
                 .out = abc_line,
                 .status = 0},
        run_case{.name = "own_output_alone_is_no_file_checked",
                 .args = {"../stdout"},
                 .usage = true,
                 .err = no_files,
                 .status = 1},
        run_case{.name = "own_output_reached_through_a_link_is_passed_over",
                 .nodes = {abc_file, sym_link("alias", "../stdout")},
                 .args = {"alias", "test.txt"},
                 .out = abc_line,
                 .status = 0,
                 .posix_only = true},
        // Only a regular file is the check file being written: a device is digested like any file.
        run_case{.name = "output_to_a_device_that_is_also_named",
                 .args = {"/dev/null"},
                 .status = 0,
                 .output_to = "/dev/null",
                 .posix_only = true},
        run_case{.name = "full_disk_on_standard_output",
                 .nodes = {abc_file},
                 .args = {"test.txt"},
                 .err = cant_write,
                 .status = 2,
                 .output_to = "/dev/full",
                 .posix_only = true},
        run_case{.name = "usage_keeps_status_1_on_a_full_disk",
                 .args = {"-h"},
                 .status = 1,
                 .output_to = "/dev/full",
                 .posix_only = true}),
    [](const ::testing::TestParamInfo<run_case>& info) { return std::string(info.param.name); });

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and a plain char above 7F can be
  // negative; the cast to unsigned char rules that out.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The check-mode rows, which dravik-tree -c must also meet as dravik -c does. Made on first use:
// they name constants of other files, which may not be made yet while this file's are.
const std::vector<run_case>& check_rows() {
  // OK lines go to standard output and failures to standard error. Status 0 needs at least one
  // check line and no trouble with the check files or the files they name; otherwise it is 2.
  // Pieces decide what a line is: 2047 filler bytes push a check line into a second piece, where
  // it counts, and a path of 2200 bytes is cut to 2047 - 68 = 1979. A digit such as X is converted
  // rather than refused: X2 is 33 * 16 + 2 = 530, which leaves 18, or 12 in hex.
  static const std::vector<run_case> rows = {
      run_case{.name = "ok",
               .nodes = {abc_file, file("list", abc_line)},
               .args = {"-c", "list"},
               .out = ok_test,
               .status = 0},
      run_case{.name = "one_byte_changed",
               .nodes = {file("test.txt", "abd"), file("list", abc_line)},
               .args = {"-c", "list"},
               .err = failed("test.txt", h_abc, hex_digest("abd")),
               .status = 2},
      run_case{.name = "lower_case_digits",
               .nodes = {abc_file, file("list", lower(abc_line))},
               .args = {"-c", "list"},
               .out = ok_test,
               .status = 0},
      run_case{.name = "colon_and_0g_still_ok",
               .nodes = {abc_file,
                         file("list",
                              "==>4:CF17D911781571F053CE82E2F70CCE5470F40GB717B9A699063814B6DF1F32 "
                              "test.txt\n")},
               .args = {"-c", "list"},
               .out = ok_test,
               .status = 0},
      run_case{
          .name = "other_non_hex_digit_fails_with_converted_expected",
          .nodes = {abc_file,
                    file("list",
                         "==>4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1FX2 "
                         "test.txt\n")},
          .args = {"-c", "list"},
          .err = failed("test.txt",
                        "4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F12", h_abc),
          .status = 2},
      run_case{.name = "empty_path",
               .nodes = {file("list", line(h_abc, ""))},
               .args = {"-c", "list"},
               .err = "Can't open \n" + failed("", h_abc, zeros),
               .status = 2},
      run_case{.name = "missing_file",
               .nodes = {file("list", line(h_abc, "gone"))},
               .args = {"-c", "list"},
               .err = "Can't open gone\n" + failed("gone", h_abc, zeros),
               .status = 2},
      run_case{.name = "missing_file_never_ok_against_zeros",
               .nodes = {file("list", line(zeros, "gone"))},
               .args = {"-c", "list"},
               .err = "Can't open gone\n" + failed("gone", zeros, zeros),
               .status = 2},
      run_case{.name = "directory_named_by_a_line",
               .nodes = {dir("d"), file("list", line(h_abc, "d"))},
               .args = {"-c", "list"},
               .err = "Can't open d\n" + failed("d", h_abc, zeros),
               .status = 2},
      run_case{.name = "68_bytes_is_no_check_line",
               .nodes = {file("list", "==>" + h_abc + " ")},
               .args = {"-c", "list"},
               .err = no_lines("list"),
               .status = 2},
      run_case{.name = "69_bytes_is_a_check_line",
               .nodes = {file("x", "a"), file("list", "==>" + h_a + " x")},
               .args = {"-c", "list"},
               .out = "OK: x\n",
               .status = 0},
      run_case{.name = "tab_at_position_67",
               .nodes = {abc_file, file("list", "==>" + h_abc + "\ttest.txt\n")},
               .args = {"-c", "list"},
               .out = ok_test,
               .status = 0},
      run_case{
          .name = "nul_cuts_the_path",
          .nodes = {abc_file, file("list", "==>" + h_abc + " test.txt" + nul_byte() + "junk\n")},
          .args = {"-c", "list"},
          .out = ok_test,
          .status = 0},
      run_case{.name = "byte_1a_ends_the_check_file",
               .nodes = {abc_file, file("list", abc_line + "\x1a" + line(h_abc, "gone"))},
               .args = {"-c", "list"},
               .out = ok_test,
               .status = 0},
      run_case{.name = "crlf_check_file_with_trailing_1a",
               .nodes = {abc_file, file("e", ""),
                         file("list", "notes\r\n==>" + h_abc + " test.txt\r\n==>" + h_empty +
                                          " e\r\n\x1a")},
               .args = {"-c", "list"},
               .out = "OK: test.txt\nOK: e\n",
               .status = 0},
      run_case{.name = "second_piece_of_a_long_line_is_a_check_line",
               .nodes = {abc_file, file("list", std::string(2047, 'x') + abc_line)},
               .args = {"-c", "list"},
               .out = ok_test,
               .status = 0},
      run_case{.name = "first_piece_of_a_long_line_has_its_path_cut",
               .nodes = {file(std::string(200, 'p'), "abc"),
                         file("list", "==>" + h_abc + " " + std::string(2200, 'p') + "\n")},
               .args = {"-c", "list"},
               .err = "Can't open " + std::string(1979, 'p') + "\n" +
                      failed(std::string(1979, 'p'), h_abc, zeros),
               .status = 2},
      run_case{.name = "same_file_listed_twice",
               .nodes = {abc_file, file("list", abc_line + abc_line)},
               .args = {"-c", "list"},
               .out = ok_test + ok_test,
               .status = 0},
      run_case{.name = "ok_and_failed_lines_all_reported",
               .nodes = {abc_file, file("list", line(h_abc, "gone") + abc_line)},
               .args = {"-c", "list"},
               .out = ok_test,
               .err = "Can't open gone\n" + failed("gone", h_abc, zeros),
               .status = 2},
      run_case{.name = "check_file_listing_itself",
               .nodes = {file("list", line(h_abc, "list"))},
               .args = {"-c", "list"},
               .err = failed("list", h_abc, hex_digest(line(h_abc, "list"))),
               .status = 2},
      run_case{.name = "check_file_argument_matching_nothing",
               .args = {"-c", "nothing"},
               .err = "Can't open nothing\n" + no_lines("nothing"),
               .status = 2},
      run_case{.name = "c_without_arguments",
               .args = {"-c"},
               .err = no_lines("(no check file named)"),
               .status = 2},
      run_case{.name = "several_check_files_without_lines",
               .nodes = {file("a", "text\n"), file("b", "")},
               .args = {"-c", "a", "b"},
               .err = no_lines("any of the 2 check files"),
               .status = 2},
      run_case{.name = "several_check_files_by_pattern",
               .nodes = {abc_file, file("l1.chk", abc_line), file("l2.chk", abc_line)},
               .args = {"-c", "*.chk"},
               .out = ok_test + ok_test,
               .status = 0},
      run_case{.name = "file_argument_before_c",
               .nodes = {abc_file, file("list", abc_line)},
               .args = {"list", "-c"},
               .out = ok_test,
               .status = 0},
      run_case{.name = "check_arg_selects_check_mode",
               .nodes = {abc_file, file("list", abc_line)},
               .args = {"-check", "list"},
               .out = ok_test,
               .status = 0},
      run_case{.name = "dangling_check_file",
               .nodes = {sym_link("list", "nowhere")},
               .args = {"-c", "list"},
               .err = "Can't open list\n" + no_lines("list"),
               .status = 2,
               .posix_only = true},
      run_case{.name = "upper_case_c_option",
               .nodes = {abc_file, file("list", abc_line)},
               .args = {"-C", "list"},
               .out = ok_test,
               .status = 0},
      run_case{.name = "later_check_file_without_lines_is_no_fault",
               .nodes = {abc_file, file("list", abc_line), file("notes", "text\n")},
               .args = {"-c", "list", "notes"},
               .out = ok_test,
               .status = 0},
      run_case{.name = "missing_check_file_after_a_good_one",
               .nodes = {abc_file, file("good.chk", abc_line)},
               .args = {"-c", "good.chk", "missing.chk", "nodir/x.chk", "*.none"},
               .out = ok_test,
               .err = "Can't open missing.chk\nCan't open nodir/x.chk\n",
               .status = 2},
      run_case{.name = "unsearchable_directory_of_check_files",
               .nodes = {abc_file, file("list", abc_line), locked_dir("locked")},
               .args = {"-c", "list", "locked/*.chk"},
               .out = ok_test,
               .err = "Can't open locked/*.chk\n",
               .status = 2,
               .unprivileged = true,
               .posix_only = true},
      run_case{.name = "read_error_in_a_check_file",
               .args = {"-c", "/proc/self/mem"},
               .err = "Can't read /proc/self/mem\n" + no_lines("/proc/self/mem"),
               .status = 2,
               .posix_only = true},
      run_case{.name = "directory_of_check_files_too_long_to_search",
               .nodes = deep_check_file,
               .args = {"-c", "good.chk", too_long_to_search() + "*.chk"},
               .out = ok_test,
               .err = "Can't open " + too_long_to_search() + "*.chk\n",
               .status = 2},
      run_case{.name = "check_file_behind_dot_of_a_file",
               .nodes = {abc_file, file("good.chk", abc_line)},
               .args = {"-c", "good.chk", "good.chk/.", "nosuch/.."},
               .out = ok_test,
               .err = "Can't open good.chk/.\nCan't open nosuch/..\n",
               .status = 2},
      run_case{.name = "full_disk_in_check_mode",
               .nodes = {abc_file, file("list", abc_line)},
               .args = {"-c", "list"},
               .err = cant_write,
               .status = 2,
               .output_to = "/dev/full",
               .posix_only = true},
  };
  // The table is built on the first call and lives until the program ends, so the reference stays
  // valid for both instantiations below.
  return rows;
}

// A second set of parameters for the e2e test body; the prefix "check" keeps its test names apart
// from those under "generate".
INSTANTIATE_TEST_SUITE_P(check, e2e, ::testing::ValuesIn(check_rows()),
                         [](const ::testing::TestParamInfo<run_case>& info) {
                           // GoogleTest needs names of letters, digits and underscores that are
                           // unique within the instantiation, so a new row must not reuse the name
                           // of another.
                           return std::string(info.param.name);
                         });

// A fixture of its own, because these rows must go through expect_tree_check_matches instead of
// expect_run. A parameterized suite runs its test bodies on all of its instantiations, so a second
// test in e2e would take in the generate rows too.
class tree_check_rows : public ::testing::TestWithParam<run_case> {};

TEST_P(tree_check_rows, reports_as_dravik_does) {
  expect_tree_check_matches(GetParam());
}

// A row added to check_rows is run here as well, so it must describe something that both programs
// are meant to report alike.
INSTANTIATE_TEST_SUITE_P(check, tree_check_rows, ::testing::ValuesIn(check_rows()),
                         [](const ::testing::TestParamInfo<run_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A tree of awkward names and sizes around the read block goes through generate and check mode.
class round_trip : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object and calls this before each test, so a test may change
  // the files without disturbing the next one.
  void SetUp() override {
    // 3 MiB is 192 blocks of 16384 bytes, and the 7 bytes more leave a short block at the end.
    std::string big(3 * 1024 * 1024 + 7, '\0');
    // Multiplying the index and keeping bits 13 to 20 gives varied bytes that are the same in each
    // run, with no random source.
    for (std::size_t i = 0; i < big.size(); ++i)
      big[i] = static_cast<char>((i * 2654435761u) >> 13);
    // The names try what a check line or a pattern could trip over: spaces, brackets, bytes
    // outside ASCII and a subdirectory. The sizes 16383, 16384 and 16385 lie one below, at and one
    // above the read block.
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
      // FF and FE begin no UTF-8 character, and E9 has no continuation bytes after it, so this
      // name needs a system where names are plain bytes.
      files.push_back({"\xff\xfe latin \xe9", "not utf-8"});
    }
    // This has to come before the loop, since "sub/inner file" needs its directory.
    scratch.make_dir("sub");
    for (const auto& f : files) {
      scratch.write_file(f.first, f.second);
      // The list keeps the order of the table, and its size is the number of check lines that
      // recording the whole tree must give.
      names.push_back(f.first);
    }
  }

  // What -c must print while nothing has changed, in the order of names. The order in which a
  // pattern yields files is not fixed, as the rows marked unordered show, so the caller sorts both
  // sides before comparing.
  std::string ok_lines() const {
    std::string text;
    for (const std::string& name : names) text += "OK: " + name + "\n";
    return text;
  }

  scratch_dir scratch;
  std::vector<std::string> names;
};

// Three steps build on each other: record the tree, verify the record, then change one file and
// verify again with the same record.
TEST_F(round_trip, every_file_verifies_then_exactly_the_changed_one_fails) {
  // "*" leaves directories out and does not go into them, so the file in sub needs a pattern of
  // its own.
  const run_result generated = run_dravik(scratch, {"*", "sub/*"});
  // Fatal, because the later steps would mean nothing with a record from a run that failed.
  ASSERT_EQ(generated.status, 0) << generated.err;
  ASSERT_EQ(generated.err, "");
  // One line for each file: a file left out, or a line for the directory sub, would change the
  // count.
  ASSERT_EQ(sorted_lines(generated.out).size(), names.size());
  // Written after the run, so "*" could not pick it up and the record holds no line for the check
  // file itself.
  scratch.write_file("check.chk", generated.out);

  const run_result verified = run_dravik(scratch, {"-c", "check.chk"});
  EXPECT_EQ(sorted_lines(verified.out), sorted_lines(ok_lines()));
  EXPECT_EQ(verified.err, "");
  EXPECT_EQ(verified.status, 0);

  // The file has 16385 bytes, so index 16384 is its last byte and the one byte of its second
  // block. Changing just that byte shows that the tail after a full block goes into the digest.
  std::string changed = scratch.read_file("block+1");
  changed[16384] = 'r';
  scratch.write_file("block+1", changed);
  const run_result after_change = run_dravik(scratch, {"-c", "check.chk"});
  // The unchanged files must still be reported as OK, while the changed one appears on standard
  // error and sets status 2.
  std::string expected_out;
  for (const std::string& name : names) {
    if (name != "block+1") expected_out += "OK: " + name + "\n";
  }
  EXPECT_EQ(sorted_lines(after_change.out), sorted_lines(expected_out));
  // The arguments of failed are the path, the digest from the check line and then the digest of
  // the file as it is now.
  EXPECT_EQ(after_change.err,
            failed("block+1", hex_digest(std::string(16385, 'q')), hex_digest(changed)));
  EXPECT_EQ(after_change.status, 2);
}

TEST_F(round_trip, names_given_one_by_one_give_the_same_lines_as_patterns) {
  const run_result by_pattern = run_dravik(scratch, {"*", "sub/*"});
  // The names can be passed as they stand: none starts with a dash, none holds "*" or "?", and
  // brackets count as literal characters.
  const run_result by_name = run_dravik(scratch, names);
  // One run follows the table and the other the order of the directory, hence the sorting.
  EXPECT_EQ(sorted_lines(by_name.out), sorted_lines(by_pattern.out));
  EXPECT_EQ(by_name.status, 0);
}

// Every file named must be checked: a check file made from names that cannot be recorded still
// holds the lines of the files after them, so a change to one of those is found. A byte 1A in a
// recorded name would end the check file's reading there and hide them.
TEST(attacks, a_name_with_byte_1a_cannot_hide_later_files) {
  if (!posix_host) GTEST_SKIP() << "Windows names cannot hold a byte 1A";
  scratch_dir scratch;
  scratch.write_file("a1", "a\n");
  // Both files hold the same bytes for a reason. A line for this one, cut at its byte 1A, would
  // read as a correct line for a1: the check would report OK and stop there, and c1 would go
  // unchecked.
  scratch.write_file("a1\x1a", "a\n");
  scratch.write_file("c1", "c\n");
  // c1 comes after the refused name, so its line shows that the run went on. The status is 2
  // rather than 1 because other files were recorded.
  const run_result made = run_dravik(scratch, {"a1", "a1\x1a", "c1"});
  EXPECT_EQ(made.err, "Can't record a name with a byte 1A: a1\x1a\n");
  EXPECT_EQ(made.status, 2);
  scratch.write_file("s.chk", made.out);

  // The change can be found only if the line for c1 is in the record and the reader gets as far as
  // that line.
  scratch.write_file("c1", "c\nX\n");
  const run_result tampered = run_dravik(scratch, {"-c", "s.chk"});
  EXPECT_EQ(tampered.out, "OK: a1\n");
  EXPECT_EQ(tampered.err, failed("c1", hex_digest("c\n"), hex_digest("c\nX\n")));
  EXPECT_EQ(tampered.status, 2);

  // work() is the directory the arguments are relative to, so this removes the same c1 that the
  // record names.
  std::remove((scratch.work() + "/c1").c_str());
  const run_result deleted = run_dravik(scratch, {"-c", "s.chk"});
  EXPECT_EQ(deleted.out, "OK: a1\n");
  // A file that cannot be opened is reported with zeros as its digest. It fails even when zeros is
  // also the digest on the line, as one of the check rows pins.
  EXPECT_EQ(deleted.err, "Can't open c1\n" + failed("c1", hex_digest("c\n"), zeros));
  EXPECT_EQ(deleted.status, 2);
}

// A script that checks several check files must not take a missing one for a verified one.
TEST(attacks, a_missing_check_file_is_not_passed_over) {
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  scratch.write_file("good.chk", abc_line);
  // The good check file comes first and verifies, so its OK line is printed, but the missing one
  // must still raise the status to 2.
  const run_result checked = run_dravik(scratch, {"-c", "good.chk", "missing.chk"});
  EXPECT_EQ(checked.out, ok_test);
  EXPECT_EQ(checked.err, "Can't open missing.chk\n");
  EXPECT_EQ(checked.status, 2);

  // The same rule holds when recording: the existing file gets its line and the missing one a
  // message, and status 2 tells a script that the record is not complete.
  const run_result made = run_dravik(scratch, {"test.txt", "nosuch"});
  EXPECT_EQ(made.out, abc_line);
  EXPECT_EQ(made.err, "Can't open nosuch\n");
  EXPECT_EQ(made.status, 2);
}

// `dravik '*' > list`: the shell makes list before dravik runs, and a line for it would hold the
// digest of a file still being written, so that the tree could never verify clean.
TEST(own_output, a_check_file_never_records_itself) {
  scratch_dir scratch;
  scratch.write_file("a", "a");
  // The output file lies inside the directory being recorded, where both the pattern and the plain
  // name can reach it.
  const std::string list = scratch.work() + "/list";
  // The second round starts with list already holding the output of the first, and names it
  // outright instead of reaching it through "*".
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"*"}, std::vector<std::string>{"a", "list"}}) {
    // The third argument sends standard output to that path, as a shell redirection would, so the
    // lines are read back from the file and not from made.out.
    const run_result made = run_dravik(scratch, args, list);
    // Passing over list is neither an error nor worth a message, so the status stays 0 and the
    // error text empty. args[0] in the message tells which round failed.
    EXPECT_EQ(from_text_stream(scratch.read_file("list")), line(h_a, "a")) << args[0];
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(made.status, 0);
  }
  // list now holds the output of the second round, and using it as a check file shows that it
  // verifies without a line for itself.
  const run_result checked = run_dravik(scratch, {"-c", "list"});
  EXPECT_EQ(checked.out, "OK: a\n");
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 0);
}

}  // namespace
