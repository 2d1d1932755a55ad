// dravik-tree from the outside: the walk and its order, its rules for links, loops, special files
// and what cannot be read, the options, and the same output whatever the number of threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "expected_output.h"
#include "run_case.h"
#include "run_dravik.h"
#include "run_process.h"

namespace {

const std::string one_unread = tree_warning("1 file or directory could not be opened or read");

std::string try_help(const std::string& message) {
  return "dravik-tree: " + message + "\nTry 'dravik-tree --help'.\n";
}

// Check lines for `files` (path, content), in the byte order of their paths whatever order they
// are given in.
std::string sorted_check_lines(std::vector<std::pair<std::string, std::string>> files) {
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& f : files) text += line(hex_digest(f.second), f.first);
  return text;
}

// Check lines for `lines` (path, digest in hex), in the byte order of their paths.
std::string sorted_lines_of(std::vector<std::pair<std::string, std::string>> lines) {
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& l : lines) text += line(l.second, l.first);
  return text;
}

// A directory large enough that its files are handed on as its listing finds them: `d` with 1,100
// files d/f0 to d/f1099 (holding "c0" to "c1099"), whose names sort otherwise than they are made,
// and with a small directory (d/f5x) and another large one (d/f6d, 1,100 files g0 to g1099) among
// them in byte order.
std::vector<node> large_directory() {
  std::vector<node> nodes = {dir("d"), dir("d/f5x"), file("d/f5x/a", "a"), dir("d/f6d")};
  for (int i = 0; i < 1100; ++i) {
    nodes.push_back(file("d/f" + std::to_string(i), "c" + std::to_string(i)));
    nodes.push_back(file("d/f6d/g" + std::to_string(i), "g" + std::to_string(i)));
  }
  return nodes;
}

// The check lines of large_directory() but for the files that `left_out` names, by path.
std::vector<std::pair<std::string, std::string>> large_directory_lines(
    bool (*left_out)(const std::string&)) {
  std::vector<std::pair<std::string, std::string>> lines = {{"d/f5x/a", hex_digest("a")}};
  for (int i = 0; i < 1100; ++i) {
    const std::string n = std::to_string(i);
    for (const auto& f :
         {std::make_pair("d/f" + n, "c" + n), std::make_pair("d/f6d/g" + n, "g" + n)}) {
      if (!left_out(f.first)) lines.push_back({f.first, hex_digest(f.second)});
    }
  }
  return lines;
}

template <typename T>
std::vector<T> joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class tree : public ::testing::TestWithParam<run_case> {};

TEST_P(tree, prints_exactly_and_exits_with_the_status) {
  expect_run(tree_case(GetParam()));
}

std::string name_of(const ::testing::TestParamInfo<run_case>& info) {
  return info.param.name;
}

// A directory sorts as if its name ended in "/": "a/x" after "a.txt" and "a-/y", before "a0".
const std::vector<node> order_tree = {
    dir("a"),        file("a/x", "x"),  file("a.txt", "t"), file("a b", "s"),
    dir("a-"),       file("a-/y", "y"), file("B", "B"),     file("_", "_"),
    file("a0", "0"), dir("a/c"),        file("a/c/z", "z"), file("a/b", "b"),
};
const std::vector<std::pair<std::string, std::string>> order_files = {
    {"a/x", "x"}, {"a.txt", "t"}, {"a b", "s"},   {"a-/y", "y"}, {"B", "B"},
    {"_", "_"},   {"a0", "0"},    {"a/c/z", "z"}, {"a/b", "b"},
};

std::vector<std::pair<std::string, std::string>> under(
    const std::string& root, const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::pair<std::string, std::string>> joined;
  joined.reserve(files.size());
  for (const auto& f : files) joined.push_back({root + f.first, f.second});
  return joined;
}

INSTANTIATE_TEST_SUITE_P(
    generate, tree,
    ::testing::Values(
        run_case{.name = "byte_order_of_the_paths_from_the_current_directory",
                 .nodes = order_tree,
                 .args = {},
                 .out = sorted_check_lines(under("./", order_files)),
                 .status = 0},
        run_case{.name = "root_with_a_trailing_slash_gets_no_second_one",
                 .nodes = order_tree,
                 .args = {"a/"},
                 .out = line(hex_digest("b"), "a/b") + line(hex_digest("z"), "a/c/z") +
                        line(hex_digest("x"), "a/x"),
                 .status = 0},
        run_case{.name = "roots_in_the_order_given",
                 .nodes = order_tree,
                 .args = {"a-", "a.txt", "a/c"},
                 .out = line(hex_digest("y"), "a-/y") + line(hex_digest("t"), "a.txt") +
                        line(hex_digest("z"), "a/c/z"),
                 .status = 0},
        run_case{.name = "missing_root_is_reported",
                 .nodes = {abc_file},
                 .args = {"nothing", "test.txt"},
                 .out = abc_line,
                 .err = "Can't open nothing\n" + one_unread,
                 .status = 2},
        run_case{.name = "tree_without_files",
                 .nodes = {dir("e"), dir("e/f")},
                 .args = {"e"},
                 .err = no_files,
                 .status = 2},
        run_case{
            .name = "names_that_look_like_options_or_patterns",
            .nodes = {dir("d"), file("d/-c", "1"), file("d/*", "2"), file("d/?a", "3"),
                      file("d/a*b", "4"), file("d/ spaced  name ", "5"),
                      file("d/\xc3\xa9t\xc3\xa9", "6"), file("d/" + std::string(255, 'n'), "7")},
            .args = {"d"},
            .out = sorted_check_lines({{"d/-c", "1"},
                                       {"d/*", "2"},
                                       {"d/?a", "3"},
                                       {"d/a*b", "4"},
                                       {"d/ spaced  name ", "5"},
                                       {"d/\xc3\xa9t\xc3\xa9", "6"},
                                       {"d/" + std::string(255, 'n'), "7"}}),
            .status = 0,
            .posix_only = true},
        run_case{.name = "double_dash_ends_the_options",
                 .nodes = {file("-q", "abc")},
                 .args = {"--", "-q"},
                 .out = line(h_abc, "-q"),
                 .status = 0},
        run_case{.name = "links_are_not_followed_nor_recorded",
                 .nodes = {abc_file, sym_link("l", "test.txt"), dir("d"), file("d/f", "a"),
                           sym_link("ld", "d"), sym_link("gone", "nowhere")},
                 .args = {},
                 .out = line(h_a, "./d/f") + line(h_abc, "./test.txt"),
                 .status = 0,
                 .posix_only = true},
        run_case{.name = "links_followed_with_L",
                 .nodes = {abc_file, sym_link("l", "test.txt"), dir("d"), file("d/f", "a"),
                           sym_link("ld", "d")},
                 .args = {"-L"},
                 .out = line(h_a, "./d/f") + line(h_abc, "./l") + line(h_a, "./ld/f") +
                        line(h_abc, "./test.txt"),
                 .status = 0,
                 .posix_only = true},
        run_case{.name = "a_root_that_is_a_link_is_followed",
                 .nodes = {dir("d"), file("d/f", "a"), sym_link("ld", "d")},
                 .args = {"ld"},
                 .out = line(h_a, "ld/f"),
                 .status = 0,
                 .posix_only = true},
        run_case{
            .name = "link_loop_is_reported_and_not_entered",
            .nodes = {dir("d"), file("d/f", "a"), sym_link("d/up", ".."), sym_link("d/self", ".")},
            .args = {"-L", "d"},
            .out = line(h_a, "d/f"),
            .err = "dravik-tree: Loop not entered: d/self\n"
                   "dravik-tree: Loop not entered: d/up/d\n",
            .status = 0,
            .posix_only = true},
        run_case{.name = "link_loop_without_L_is_a_link",
                 .nodes = {dir("d"), file("d/f", "a"), sym_link("d/up", "..")},
                 .args = {"d"},
                 .out = line(h_a, "d/f"),
                 .status = 0,
                 .posix_only = true},
        run_case{.name = "dangling_link_followed_cannot_be_opened",
                 .nodes = {sym_link("gone", "nowhere"), abc_file},
                 .args = {"-L"},
                 .out = line(zeros, "./gone") + line(h_abc, "./test.txt"),
                 .err = "Can't open ./gone\n" + one_unread,
                 .status = 2,
                 .posix_only = true},
        // Opened, the fifo would be read: its writer gives "abc".
        run_case{.name = "fifo_is_never_opened",
                 .nodes = {fifo("p", "abc"), file("q", "a")},
                 .args = {},
                 .out = line(h_a, "./q"),
                 .status = 0,
                 .posix_only = true},
        // Given as roots too: the device would give an empty file's line, the fifo its writer's.
        run_case{.name = "fifo_and_device_as_roots_are_never_opened",
                 .nodes = {fifo("p", "abc")},
                 .args = {"/dev/null", "p"},
                 .err = no_files,
                 .status = 2,
                 .posix_only = true},
        // Compared as signed, the byte E9 would sort before the directory's "/".
        run_case{.name = "bytes_above_7f_sort_after_a_directory_s_slash",
                 .nodes = {dir("d"), dir("d/a"), file("d/a/x", "x"), file("d/a\xe9", "e")},
                 .args = {"d"},
                 .out = line(hex_digest("x"), "d/a/x") + line(hex_digest("e"), "d/a\xe9"),
                 .status = 0,
                 .posix_only = true},
        // Names alike in their first 8 bytes or more are ordered by the rest, each directory by
        // its "/", whether that falls within those 8 bytes or after them.
        run_case{.name = "names_alike_in_their_first_bytes_sort_by_the_rest",
                 .nodes = {dir("d"), dir("d/1234567"), file("d/1234567/y", "y"),
                           file("d/1234567.", "1"), file("d/12345670", "2"), dir("d/12345678"),
                           file("d/12345678/x", "x"), file("d/12345678.", "3"),
                           file("d/123456780", "4"), file("d/12345678\xe9", "5")},
                 .args = {"d"},
                 .out = sorted_check_lines({{"d/1234567/y", "y"},
                                            {"d/1234567.", "1"},
                                            {"d/12345670", "2"},
                                            {"d/12345678/x", "x"},
                                            {"d/12345678.", "3"},
                                            {"d/123456780", "4"},
                                            {"d/12345678\xe9", "5"}}),
                 .status = 0,
                 .posix_only = true},
        // Its files are digested as the listing finds them, and reported in byte order as any
        // others: among the directories, a link passed over, and names left out, also below the
        // large directory within it.
        run_case{.name = "a_large_directory_is_recorded_in_byte_order",
                 .nodes = joined(large_directory(), {sym_link("d/f7link", "f7")}),
                 .args = {"--exclude=f9*", "--exclude=f6d/g1*", "d"},
                 .out = sorted_lines_of(large_directory_lines([](const std::string& path) {
                   return path.rfind("d/f9", 0) == 0 || path.rfind("d/f6d/g1", 0) == 0;
                 })),
                 .status = 0,
                 .posix_only = true},
        // What cannot be recorded or opened there is told in the same order: a name with a line
        // break, a followed link that leads nowhere; a followed link is read as its file.
        run_case{.name = "a_large_directory_tells_what_it_cannot_record_in_byte_order",
                 .nodes = joined(large_directory(),
                                 {sym_link("d/f7link", "f7"), sym_link("d/f3gone", "nowhere"),
                                  file("d/f4\nx", "x")}),
                 .args = {"-L", "-j", "3", "d"},
                 .out = sorted_lines_of(
                     joined(large_directory_lines([](const std::string&) { return false; }),
                            {{"d/f7link", hex_digest("c7")}, {"d/f3gone", zeros}})),
                 .err = "Can't open d/f3gone\n"
                        "Can't record a name with a line break: d/f4\nx\n" +
                        one_unread + tree_warning("1 name could not be recorded"),
                 .status = 2,
                 .posix_only = true},
        run_case{.name = "name_with_a_line_break_is_not_recorded",
                 .nodes = {file("x\ny", "a"), abc_file},
                 .args = {},
                 .out = line(h_abc, "./test.txt"),
                 .err = "Can't record a name with a line break: ./x\ny\n" +
                        tree_warning("1 name could not be recorded"),
                 .status = 2,
                 .posix_only = true},
        run_case{.name = "unreadable_directory_is_reported",
                 .nodes = {locked_dir("locked"), abc_file},
                 .args = {},
                 .out = line(h_abc, "./test.txt"),
                 .err = "Can't open ./locked\n" + one_unread,
                 .status = 2,
                 .unprivileged = true,
                 .posix_only = true},
        run_case{.name = "read_error_gives_zero_digest",
                 .nodes = {abc_file},
                 .args = {"/proc/self/mem", "test.txt"},
                 .out = line(zeros, "/proc/self/mem") + abc_line,
                 .err = "Can't read /proc/self/mem\n" + one_unread,
                 .status = 2,
                 .posix_only = true},
        run_case{.name = "full_disk_on_standard_output",
                 .nodes = {abc_file},
                 .args = {},
                 .err = cant_write,
                 .status = 2,
                 .output_to = "/dev/full",
                 .posix_only = true},
        run_case{.name = "closed_standard_output",
                 .nodes = {abc_file, sym_link("gone", "nowhere")},
                 .args = {"-L"},
                 .err = "Can't open ./gone\n" + cant_write + one_unread,
                 .status = 2,
                 .output_to = closed_stdout,
                 .posix_only = true}),
    name_of);

// -j takes any decimal spelling of 1 to 1024, and nothing else.
run_case jobs_taken(const char* name, const std::string& jobs) {
  return {.name = name,
          .nodes = {abc_file},
          .args = {"-j", jobs, "test.txt"},
          .out = abc_line,
          .status = 0};
}

run_case jobs_refused(const char* name, const std::string& jobs) {
  return {.name = name,
          .args = {"-j", jobs},
          .err = try_help("invalid number of jobs: '" + jobs + "' (1 to 1024)"),
          .status = 1};
}

INSTANTIATE_TEST_SUITE_P(
    options, tree,
    ::testing::Values(
        run_case{.name = "unknown_short_option",
                 .nodes = {abc_file},
                 .args = {"test.txt", "-y"},
                 .err = try_help("invalid option -- 'y'"),
                 .status = 1},
        run_case{.name = "unknown_letter_in_a_run_after_a_long_option",
                 .args = {"--check", "-qy"},
                 .err = try_help("invalid option -- 'y'"),
                 .status = 1},
        run_case{.name = "unknown_long_option",
                 .args = {"--nope=1"},
                 .err = try_help("unrecognized option '--nope=1'"),
                 .status = 1},
        run_case{.name = "missing_argument_of_a_short_option",
                 .args = {"-j"},
                 .err = try_help("option requires an argument -- 'j'"),
                 .status = 1},
        run_case{.name = "missing_argument_of_a_long_option",
                 .args = {"-c", "list", "--audit"},
                 .err = try_help("option '--audit' requires an argument"),
                 .status = 1},
        run_case{.name = "argument_to_an_option_without_one",
                 .args = {"--quiet=yes"},
                 .err = try_help("option '--quiet' doesn't allow an argument"),
                 .status = 1},
        run_case{.name = "jobs_must_be_a_number_from_1_to_1024",
                 .args = {"--jobs=1025"},
                 .err = try_help("invalid number of jobs: '1025' (1 to 1024)"),
                 .status = 1},
        run_case{.name = "no_jobs",
                 .args = {"-j", "0"},
                 .err = try_help("invalid number of jobs: '0' (1 to 1024)"),
                 .status = 1},
        run_case{.name = "negative_jobs",
                 .args = {"-j-1"},
                 .err = try_help("invalid number of jobs: '-1' (1 to 1024)"),
                 .status = 1},
        jobs_taken("jobs_up_to_1024", "1024"), jobs_taken("jobs_with_leading_zeros", "0001"),
        jobs_taken("jobs_1024_with_a_leading_zero", "01024"),
        jobs_taken("jobs_with_many_leading_zeros", "0000000000000000000000000007"),
        jobs_refused("jobs_with_a_point", "1."), jobs_refused("jobs_empty", ""),
        jobs_refused("jobs_with_a_sign", "+1"), jobs_refused("jobs_with_an_exponent", "1e3"),
        jobs_refused("jobs_beyond_any_integer", "99999999999999999999"),
        // 2 to the 64th and 1: cut to any width of integer, it would be 1.
        jobs_refused("jobs_that_would_wrap_to_1", "18446744073709551617"),
        jobs_refused("jobs_above_1024_with_a_leading_zero", "01025"),
        jobs_refused("jobs_of_zeros_only", "0000"),
        run_case{.name = "audit_without_check",
                 .nodes = {abc_file},
                 .args = {"--audit=."},
                 .err = try_help("option '--audit' needs '--check'"),
                 .status = 1},
        run_case{.name = "options_after_paths_and_shortened",
                 .nodes = {abc_file, file("list", abc_line)},
                 .args = {"list", "--che", "--jo=2", "--qu"},
                 .status = 0},
        run_case{.name = "quiet_leaves_out_ok_lines_only",
                 .nodes = {abc_file, file("list", abc_line + line(h_a, "test.txt"))},
                 .args = {"-cq", "list"},
                 .err = failed("test.txt", h_a, h_abc) + tree_warning("1 line FAILED"),
                 .status = 2}),
    name_of);

INSTANTIATE_TEST_SUITE_P(
    audit, tree,
    ::testing::Values(
        run_case{.name = "new_file_behind_a_followed_link",
                 .nodes = {dir("d"), file("d/f", "a"), dir("e"), file("e/new", "n"),
                           sym_link("d/ld", "../e"), file("list", line(h_a, "d/f"))},
                 .args = {"-c", "list", "--audit=d", "-L"},
                 .out = "OK: d/f\n",
                 .err = "NEW: d/ld/new\n" + tree_warning("1 file is NEW"),
                 .status = 2,
                 .posix_only = true},
        // The same where the walk comes after the check: its check file is on a FIFO.
        run_case{.name = "new_file_behind_a_followed_link_after_a_check_on_a_fifo",
                 .nodes = {dir("d"), file("d/f", "a"), dir("e"), file("e/new", "n"),
                           sym_link("d/ld", "../e"), fifo("list", line(h_a, "d/f"))},
                 .args = {"-c", "list", "--audit=d", "-L"},
                 .out = "OK: d/f\n",
                 .err = "NEW: d/ld/new\n" + tree_warning("1 file is NEW"),
                 .status = 2,
                 .posix_only = true},
        // Repeats are dropped where they stand, spelled as before or otherwise ("./d", "d/").
        run_case{.name = "a_tree_given_twice_is_walked_once",
                 .nodes = {dir("d"), file("d/a", "a"), file("d/new", "n"), dir("e"),
                           file("e/new", "n"), file("list", line(h_a, "d/a"))},
                 .args = {"-c", "list", "--audit=e", "--audit=d", "--audit=e", "--audit=./d",
                          "--audit", "d", "--audit=d/"},
                 .out = "OK: d/a\n",
                 .err = "NEW: e/new\nNEW: d/new\n" + tree_warning("2 files are NEW"),
                 .status = 2}),
    name_of);

TEST(tree_options, help_and_version_on_standard_output_with_status_0) {
  scratch_dir scratch;
  for (const char* option : {"--help", "-h", "--he"}) {
    const run_result help = run_dravik_tree(scratch, {"-y", option});
    // The first error ends the reading.
    EXPECT_EQ(help.status, 1);
    const run_result alone = run_dravik_tree(scratch, {option});
    EXPECT_EQ(alone.out.rfind("Usage: dravik-tree [OPTION]... [PATH]...\n", 0), 0u) << option;
    EXPECT_NE(alone.out.find("  -j, --jobs=N "), std::string::npos);
    EXPECT_EQ(alone.err, "");
    EXPECT_EQ(alone.status, 0);
  }
  const run_result version = run_dravik_tree(scratch, {"--version"});
  EXPECT_EQ(version.out.rfind("dravik-tree (dravik) ", 0), 0u);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.status, 0);
  const run_result full = run_dravik_tree(scratch, {"--help"}, "/dev/full");
  EXPECT_EQ(full.err, cant_write);
  EXPECT_EQ(full.status, 2);
}

// The file that standard output writes to is never recorded, nor reported as new: the check file
// that the shell made empty before the run would otherwise never verify.
TEST(tree_output, the_file_standard_output_writes_to_is_passed_over) {
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  const std::string list = scratch.work() + "/list";
  const run_result made = run_dravik_tree(scratch, {}, list);
  EXPECT_EQ(scratch.read_file("list"), line(h_abc, "./test.txt"));
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(made.status, 0);

  const std::string report = scratch.work() + "/report";
  const run_result audited = run_dravik_tree(scratch, {"-c", "list", "--audit", "."}, report);
  EXPECT_EQ(scratch.read_file("report"), "OK: ./test.txt\n");
  EXPECT_EQ(audited.err, "");
  EXPECT_EQ(audited.status, 0);
}

// An awkward tree: every kind of name, links and a loop, a fifo, an empty and a locked directory,
// files around the read block and one far larger, and a file that grows while it is read.
class awkward_tree : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.make_dir("t");
    const std::vector<std::string> names = {"with space",
                                            " lead",
                                            "-dash",
                                            "*",
                                            "a*b",
                                            "?",
                                            "q?x",
                                            "[1].txt",
                                            "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5",
                                            "\xff\xfe.bin",
                                            std::string(255, 'n'),
                                            "a.txt",
                                            "a-",
                                            "tab\there",
                                            "x\ny",
                                            "end\x1a"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      scratch.write_file("t/" + names[i], std::string(i * 1000, static_cast<char>('a' + i)));
    }
    for (const char* d : {"t/a", "t/a/b", "t/a/b/c", "t/empty", "t/empty/inner", "t/-d"}) {
      scratch.make_dir(d);
    }
    for (int i = 0; i < 300; ++i) {
      const std::string where = i % 3 == 0 ? "t/a/" : i % 3 == 1 ? "t/a/b/c/" : "t/-d/";
      scratch.write_file(where + "f" + std::to_string(i),
                         std::string(static_cast<std::size_t>(i) * 173, 'z'));
    }
    for (std::size_t size : {16383, 16384, 16385}) {
      scratch.write_file("t/block" + std::to_string(size), std::string(size, 'q'));
    }
    scratch.write_file("t/a/big", std::string(8 << 20, 'b'));
    scratch.make_link("t/link", "a.txt");
    scratch.make_link("t/a/up", "..");
    scratch.make_link("t/dangling", "nowhere");
    // Where no name that dravik takes for a pattern could reach it: dravik would wait for a writer.
    scratch.make_fifo("t/a/b/fifo");
    scratch.make_locked_dir("t/locked");
    scratch.write_file("t/growing", "start");
  }

  scratch_dir scratch;
};

// The digest of the file that grows while it is read is no one's to know.
std::string masked(const std::string& out) {
  std::istringstream in(out);
  std::string text;
  for (std::string l; std::getline(in, l);) {
    if (l.size() > 68 && l.compare(68, std::string::npos, "t/growing") == 0) {
      l = "==>" + std::string(64, '?') + l.substr(67);
    }
    text += l + "\n";
  }
  return text;
}

TEST_F(awkward_tree, one_thread_and_eight_give_the_same_bytes) {
  std::atomic<bool> stop{false};
  std::thread grower([&] {
    const std::string path = scratch.work() + "/t/growing";
    while (!stop) {
      FILE* f = std::fopen(path.c_str(), "ab");
      if (f != nullptr) {
        std::fputs("more\n", f);
        std::fclose(f);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (const bool follow : {false, true}) {
    std::vector<std::string> base = {"t"};
    if (follow) base.insert(base.begin(), "-L");
    std::vector<std::string> one = base;
    one.insert(one.begin(), "-j1");
    std::vector<std::string> eight = base;
    eight.insert(eight.begin(), "--jobs=8");
    const run_result a = run_dravik_tree(scratch, one, "", true);
    const run_result b = run_dravik_tree(scratch, eight, "", true);
    EXPECT_EQ(masked(a.out), masked(b.out)) << "follow " << follow;
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(b.status, 2);
    EXPECT_NE(a.out.find(" t/growing\n"), std::string::npos);
    EXPECT_NE(a.err.find("Can't open t/locked\n"), std::string::npos);
    EXPECT_EQ(a.err.find("fifo"), std::string::npos);
  }
  stop = true;
  grower.join();
}

TEST_F(awkward_tree, every_line_is_dravik_s_and_dravik_verifies_them) {
  for (const bool follow : {false, true}) {
    const run_result made = run_dravik_tree(
        scratch, follow ? std::vector<std::string>{"-L", "t"} : std::vector<std::string>{"t"}, "",
        true);
    ASSERT_EQ(made.status, 2) << made.err;

    // The paths in byte order, each once.
    std::vector<std::string> paths;
    std::istringstream in(made.out);
    for (std::string l; std::getline(in, l);) paths.push_back(l.substr(68));
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
    // The names, the 300 numbered files, the three around the block, the big and the growing one;
    // followed, the link to a.txt and the dangling one.
    EXPECT_EQ(paths.size(), follow ? 321u : 319u);

    // dravik, given each path (and each name that could not be recorded), prints the same line
    // and the same refusal; as patterns, some of the paths match other files too.
    std::vector<std::string> args = paths;
    args.push_back("t/x\ny");
    args.push_back("t/end\x1a");
    const run_result dravik = run_dravik(scratch, args, "", true);
    const std::vector<std::string> dravik_lines = sorted_lines(dravik.out);
    const std::set<std::string> known(dravik_lines.begin(), dravik_lines.end());
    for (const std::string& l : sorted_lines(made.out)) {
      EXPECT_EQ(known.count(l), 1u) << l;
    }
    EXPECT_NE(dravik.err.find("Can't record a name with a line break: t/x\ny\n"),
              std::string::npos);
    EXPECT_NE(made.err.find("Can't record a name with a line break: t/x\ny\n"), std::string::npos);
    EXPECT_NE(made.err.find("Can't record a name with a byte 1A: t/end\x1a\n"), std::string::npos);

    // The dangling link's zeros cannot verify.
    std::string list;
    for (const std::string& l : sorted_lines(made.out)) {
      if (l.find(" t/dangling") == std::string::npos) list += l + "\n";
    }
    scratch.write_file("list", list);
    const run_result checked = run_dravik(scratch, {"-c", "list"}, "", true);
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(sorted_lines(checked.out).size(), paths.size() - (follow ? 1 : 0));
  }
}

std::string chain_path(int depth) {
  std::string path = "t";
  for (int level = 0; level < depth; ++level) path += "/d";
  return path + "/f";
}

// A tree deeper than one system call can name is walked to its end: what cannot be recorded there
// is reported, never left out in silence.
TEST(tree_depth, paths_longer_than_the_system_takes_are_walked) {
  scratch_dir scratch;
  scratch.make_dir("t");
  const int depth = 3000;
  make_deep_chain(scratch.work() + "/t", "d", depth, {10, 900, depth});
  const run_result r = run_dravik_tree(scratch, {"t"});
  remove_deep_chain(scratch.work() + "/t", "d", depth);
  // In byte order the deeper file comes first: "d" sorts before "f".
  EXPECT_EQ(r.out, line(h_abc, chain_path(900)) + line(h_abc, chain_path(10)));
  const std::string refused = "Can't record a name longer than 1979 bytes: " + chain_path(depth);
  EXPECT_EQ(r.err, refused + "\n" + tree_warning("1 name could not be recorded"));
  EXPECT_EQ(r.status, 2);
}

// A directory bound onto one below it holds the tree again, with no link to tell: the walk knows
// it by its identity, with -L and without.
TEST(tree_loop, a_directory_mounted_inside_itself_is_not_entered_again) {
  if (!can_bind_mount()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  scratch_dir scratch;
  for (const char* d : {"t", "t/sub", "t/sub/m"}) scratch.make_dir(d);
  scratch.write_file("t/f", "a");
  scratch.write_file("test.txt", "abc");
  process_options options;
  options.out_path = scratch.path() + "/out";
  options.err_path = scratch.path() + "/err";
  // Bound alone, not with the mounts below it: entered, t/sub/m would be walked as t once more.
  options.bind_mounts = {{"t", "t/sub/m"}};
  for (const bool follow : {false, true}) {
    std::vector<std::string> args = {"t", "test.txt"};
    if (follow) args.insert(args.begin(), "-L");
    const int status = run_process(dravik_tree_path(), args, scratch.work(), options);
    EXPECT_EQ(read_whole_file(options.out_path), line(h_a, "t/f") + abc_line)
        << "follow " << follow;
    EXPECT_EQ(read_whole_file(options.err_path), "dravik-tree: Loop not entered: t/sub/m\n");
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
