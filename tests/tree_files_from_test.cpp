// dravik-tree --files-from, -0 and --range: the files that a list names recorded in its order,
// with the walk's rules for a root; and a run's byte range of the lists, or with -c of the check
// files, whose N outputs joined in the order of K must be one run's.
//
// The seam: the link wraps read, to log where each read of a chosen file began and how much it
// got, and open and openat, to log the names opened; both only while armed, in this process or in
// a child that runs dravik-tree in-process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "byte_range.h"
#include "check_mode.h"
#include "check_range.h"
#include "expected_output.h"
#include "run_case.h"
#include "run_dravik.h"
#include "run_in_child.h"
#include "run_process.h"

namespace {

// Reads of the file with this inode are logged while it is not 0.
ino_t logged_inode = 0;
struct logged_read {
  std::uint64_t offset;
  std::uint64_t got;
};
std::vector<logged_read> reads;
// Every file opened is logged, one name a line, to the file `opens_log` when one is named. Each
// logging opens it anew: a worker's table holds none of the descriptors that other threads opened.
std::string opens_log;

mode_t mode_argument(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {
ssize_t __real_read(int fd, void* data, std::size_t size);
int __real_open(const char* name, int flags, ...);
int __real_open64(const char* name, int flags, ...);
int __real_openat(int at, const char* name, int flags, ...);
int __real_openat64(int at, const char* name, int flags, ...);

ssize_t __wrap_read(int fd, void* data, std::size_t size) {
  struct stat st;
  if (logged_inode == 0 || fstat(fd, &st) != 0 || st.st_ino != logged_inode) {
    return __real_read(fd, data, size);
  }
  const off_t offset = lseek(fd, 0, SEEK_CUR);
  const ssize_t got = __real_read(fd, data, size);
  if (got > 0) {
    reads.push_back({static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(got)});
  }
  return got;
}
}

namespace {

void note_opening(const char* name) {
  if (!opens_log.empty()) {
    const std::string logged = std::string(name) + "\n";
    const int log = __real_open(opens_log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (log < 0 || write(log, logged.data(), logged.size()) < 0) std::abort();
    close(log);
  }
}

// Makes the log empty and names it for note_opening.
void start_log(const std::string& log) {
  const int created = __real_open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (created < 0) std::abort();
  close(created);
  opens_log = log;
}

}  // namespace

extern "C" {
int __wrap_open(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  note_opening(name);
  return __real_open(name, flags, mode);
}

int __wrap_open64(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  note_opening(name);
  return __real_open64(name, flags, mode);
}

int __wrap_openat(int at, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  note_opening(name);
  return __real_openat(at, name, flags, mode);
}

int __wrap_openat64(int at, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  note_opening(name);
  return __real_openat64(at, name, flags, mode);
}
}

namespace {

const std::string one_unread = tree_warning("1 file or directory could not be opened or read");

std::string try_help(const std::string& message) {
  return "dravik-tree: " + message + "\nTry 'dravik-tree --help'.\n";
}

std::string range(std::uint32_t number, std::uint32_t count) {
  return "--range=" + std::to_string(number) + "/" + std::to_string(count);
}

run_case named(const char* name, run_case c) {
  c.name = name;
  c.tree = true;
  return c;
}

std::string name_of(const ::testing::TestParamInfo<run_case>& info) {
  return info.param.name;
}

// ---------------------------------------------------------------------------------------------
// What a list's names come to.

// The same names in one directory with enough files beside them to be looked up in its listing.
run_case many_of_one_directory() {
  std::vector<node> nodes = {dir("t"),
                             dir("t/d"),
                             fifo("t/p", "abc"),
                             file("t/a", "a"),
                             sym_link("t/l", "a"),
                             sym_link("t/dangling", "nowhere"),
                             sym_link("t/ld", "d")};
  std::string list = "t/d\nt/p\nt/l\nt/dangling\nt/ld\nt/gone\nt/a\n";
  std::string out = line(h_a, "t/l") + line(zeros, "t/dangling") + line(h_a, "t/a");
  for (int i = 0; i < 20; ++i) {
    const std::string name = "t/f" + std::to_string(i);
    nodes.push_back(file(name, name));
    list += name + "\n";
    out += line(hex_digest(name), name);
  }
  nodes.push_back(file("list", list));
  return {.nodes = nodes,
          .args = {"--files-from=list"},
          .out = out,
          .err = "Can't open t/d\nCan't open t/dangling\nCan't open t/ld\nCan't open t/gone\n" +
                 tree_warning("4 files or directories could not be opened or read"),
          .status = 2,
          .posix_only = true};
}

class tree_files_from : public ::testing::TestWithParam<run_case> {};

TEST_P(tree_files_from, prints_exactly_and_exits_with_the_status) {
  expect_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    names, tree_files_from,
    ::testing::Values(
        // Not sorted: the list's order is the output's. The last name lacks its newline.
        named("names_in_the_order_of_the_list",
              {.nodes = {dir("d"), file("d/x", "x"), file("b", "b"), file("a", "a"),
                         file(" sp ace ", "s"), file("-dash", "-"), file("\xff\xfe", "ff"),
                         file("==>x", "m"),
                         file("list", "b\na\nd/x\n sp ace \n-dash\n\xff\xfe\n==>x\n./a")},
               .args = {"--files-from=list"},
               .out = line(hex_digest("b"), "b") + line(h_a, "a") + line(hex_digest("x"), "d/x") +
                      line(hex_digest("s"), " sp ace ") + line(hex_digest("-"), "-dash") +
                      line(hex_digest("ff"), "\xff\xfe") + line(hex_digest("m"), "==>x") +
                      line(h_a, "./a"),
               .status = 0}),
        named("a_cr_before_a_newline_ends_the_name_and_empty_names_are_passed_over",
              {.nodes = {file("a", "a"), file("b", "b"), file("list", "a\r\n\r\n\n\nb\r\n")},
               .args = {"--files-from", "list"},
               .out = line(h_a, "a") + line(hex_digest("b"), "b"),
               .status = 0}),
        // A CR that ends a name is dropped also where no newline follows: no recordable name
        // ends with one. One inside a name is the name's.
        named("a_cr_at_the_end_of_the_list_is_dropped_too",
              {.nodes = {file("a", "a"), file("list", "a\nb\rc\na\r")},
               .args = {"--files-from=list"},
               .out = line(h_a, "a") + line(h_a, "a"),
               .err = "Can't record a name with a line break: b\rc\n" +
                      tree_warning("1 name could not be recorded"),
               .status = 2}),
        named("nul_separated_names_may_hold_newlines_which_no_line_can",
              {.nodes = {file("a", "a"), file("x\ny", "n"), file(" b", "b"),
                         file("list", std::string("a\0x\ny\0 b\0c\rd\0\0", 14))},
               .args = {"-0", "--files-from=list"},
               .out = line(h_a, "a") + line(hex_digest("b"), " b"),
               .err = "Can't record a name with a line break: x\ny\n"
                      "Can't record a name with a line break: c\rd\n" +
                      tree_warning("2 names could not be recorded"),
               .status = 2,
               .posix_only = true}),
        named("a_newline_list_read_with_null_is_one_name",
              {.nodes = {file("a", "a"), file("list", "a\na\n")},
               .args = {"--null", "--files-from=list"},
               .err = "Can't record a name with a line break: a\na\n\n" + no_files +
                      tree_warning("1 name could not be recorded"),
               .status = 2}),
        // A directory is not walked: the list names files. The FIFO and the device are passed
        // over unopened (opened, the FIFO's writer would give "abc"); a link is followed as a
        // root's is, so a dangling one fails at opening and gets its line of zeros; a name that is
        // gone is reported as a PATH that names nothing is.
        named("names_that_are_not_regular_files",
              {.nodes = {dir("d"), file("d/in", "i"), fifo("p", "abc"), file("a", "a"),
                         sym_link("l", "a"), sym_link("dangling", "nowhere"), sym_link("ld", "d"),
                         file("list", "d\np\n/dev/null\nl\ndangling\nld\ngone\na\n")},
               .args = {"--files-from=list"},
               .out = line(h_a, "l") + line(zeros, "dangling") + line(h_a, "a"),
               .err = "Can't open d\nCan't open dangling\nCan't open ld\nCan't open gone\n" +
                      tree_warning("4 files or directories could not be opened or read"),
               .status = 2,
               .posix_only = true}),
        named("names_that_are_not_regular_files_among_many_of_one_directory",
              many_of_one_directory()),
        named("a_list_that_cannot_be_opened",
              {.nodes = {dir("d")},
               .args = {"--files-from=missing", "--files-from=d"},
               .err = "Can't open missing\nCan't open d\n" + no_files +
                      tree_warning("2 files or directories could not be opened or read"),
               .status = 2}),
        named("an_empty_list_records_nothing", {.nodes = {file("list", "")},
                                                .args = {"--files-from=list"},
                                                .err = no_files,
                                                .status = 2}),
        named("lists_are_read_in_the_order_given",
              {.nodes = {file("a", "a"), abc_file, file("l1", "test.txt\n"), file("l2", "a\n")},
               .args = {"--files-from=l2", "--files-from=l1", "--files-from=l2"},
               .out = line(h_a, "a") + abc_line + line(h_a, "a"),
               .status = 0})),
    name_of);

// ---------------------------------------------------------------------------------------------
// What the options may be given with.

run_case refused(const char* name, std::vector<std::string> args, const std::string& message) {
  return named(name, {.nodes = {abc_file, file("list", "test.txt\n"), dir("d")},
                      .args = std::move(args),
                      .err = try_help(message),
                      .status = 1});
}

std::string invalid_range(const std::string& text) {
  return "invalid range: '" + text + "' (K/N, 1 <= K <= N <= 100000)";
}

class tree_files_from_options : public ::testing::TestWithParam<run_case> {};

TEST_P(tree_files_from_options, prints_exactly_and_exits_with_the_status) {
  expect_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    options, tree_files_from_options,
    ::testing::Values(
        refused("files_from_with_check", {"-c", "--files-from=list"},
                "option '--files-from' cannot be used with '--check'"),
        refused("files_from_with_update", {"--update=list", "--files-from=list"},
                "option '--files-from' cannot be used with '--update'"),
        refused("files_from_with_exclude", {"--files-from=list", "--exclude=*.txt"},
                "option '--files-from' cannot be used with '--exclude'"),
        refused("files_from_with_a_path", {"--files-from=list", "d"},
                "extra operand 'd': the files to record come from '--files-from'"),
        refused("null_without_files_from", {"-0", "d"}, "option '--null' needs '--files-from'"),
        refused("range_without_a_list", {"--range=1/2", "d"},
                "option '--range' needs '--files-from' or '--check'"),
        refused("range_with_shard", {"--files-from=list", "--range=1/2", "--shard=1/2"},
                "option '--range' cannot be used with '--shard'"),
        refused("range_with_shard_of_one", {"-c", "list", "--shard=1/1", "--range=1/1"},
                "option '--range' cannot be used with '--shard'"),
        refused("range_with_audit", {"-c", "list", "--audit=d", "--range=1/2"},
                "option '--range' cannot be used with '--audit'"),
        refused("range_with_update", {"--update=list", "--range=1/2", "d"},
                "option '--range' cannot be used with '--update'"),
        refused("range_zero", {"--files-from=list", "--range=0/3"}, invalid_range("0/3")),
        refused("range_beyond_its_count", {"--files-from=list", "--range=4/3"},
                invalid_range("4/3")),
        refused("range_of_too_many", {"--files-from=list", "--range=1/100001"},
                invalid_range("1/100001")),
        refused("range_not_a_number", {"--files-from=list", "--range=1/x"}, invalid_range("1/x")),
        refused("range_without_a_count", {"--files-from=list", "--range=1"}, invalid_range("1")),
        refused("range_of_a_directory", {"--files-from=d", "--range=1/2"},
                "option '--range' needs regular files: 'd' is not one"),
        refused("range_of_a_missing_list", {"--files-from=gone", "--range=1/2"},
                "option '--range' needs regular files: 'gone' is not one"),
        // Read as --shard is read.
        named("range_with_leading_zeros", {.nodes = {abc_file, file("list", "test.txt\n")},
                                           .args = {"--files-from=list", "--range=001/0001"},
                                           .out = abc_line,
                                           .status = 0}),
        named("range_of_a_check_file_that_is_a_fifo",
              {.nodes = {fifo("p", abc_line)},
               .args = {"-c", "--range=1/2", "p"},
               .err = try_help("option '--range' needs regular files: 'p' is not one"),
               .status = 1,
               .posix_only = true})),
    name_of);

// Standard input, through a shell's pipe or from a file.
run_result run_in_shell(const scratch_dir& scratch, const std::string& command) {
  return run_program("/bin/sh", scratch, {"-c", command});
}

TEST(tree_files_from_standard_input, names_come_from_a_pipe) {
  scratch_dir scratch;
  if (!shell_starts(scratch)) GTEST_SKIP() << "no shell for the pipe here";
  scratch.write_file("a", "a");
  scratch.write_file("test.txt", "abc");
  const run_result r = run_in_shell(
      scratch, "printf 'a\\ntest.txt\\n' | '" + dravik_tree_path() + "' --files-from=- -j 2");
  EXPECT_EQ(r.out, line(h_a, "a") + abc_line);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(tree_files_from_standard_input, a_range_of_a_pipe_is_refused_and_of_a_file_taken) {
  scratch_dir scratch;
  if (!shell_starts(scratch)) GTEST_SKIP() << "no shell for the pipe here";
  scratch.write_file("a", "a");
  scratch.write_file("test.txt", "abc");
  scratch.write_file("list", "a\ntest.txt\n");
  const std::string tree = "'" + dravik_tree_path() + "'";
  const run_result piped =
      run_in_shell(scratch, "cat list | " + tree + " --files-from=- --range=1/2");
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err, try_help("option '--range' needs regular files: '-' is not one"));
  EXPECT_EQ(piped.status, 1);
  std::string joined;
  for (const char* k : {"1", "2"}) {
    const run_result part =
        run_in_shell(scratch, tree + " --files-from=- --range=" + std::string(k) + "/2 <list");
    EXPECT_EQ(part.err, "");
    EXPECT_EQ(part.status, 0);
    joined += part.out;
  }
  EXPECT_EQ(joined, line(h_a, "a") + abc_line);
}

// ---------------------------------------------------------------------------------------------
// Ranges: the N parts joined, against one run.

// A run's closing summary, each count by the last word of its text, which tells its kind.
std::map<std::string, std::uint64_t> summary_counts(const std::string& summary) {
  std::map<std::string, std::uint64_t> counts;
  const std::string warning = "dravik-tree: WARNING: ";
  std::size_t at = 0;
  while (at < summary.size()) {
    const std::size_t end = summary.find('\n', at);
    const std::string text = summary.substr(at + warning.size(), end - at - warning.size());
    counts[text.substr(text.rfind(' ') + 1)] += std::stoull(text);
    at = end + 1;
  }
  return counts;
}

// Standard error before the summary, without the verdict that nothing was found, and how often
// it was given.
std::pair<std::string, int> without_verdict(const std::string& err) {
  std::string rest = split_summary(err).first;
  int verdicts = 0;
  for (const std::string& verdict :
       {no_files, std::string("No Veltrane II hash lines found in ")}) {
    for (std::size_t at; (at = rest.find(verdict)) != std::string::npos; ++verdicts) {
      rest.erase(at, rest.find('\n', at) + 1 - at);
    }
  }
  return {rest, verdicts};
}

// Runs `args` once whole and then as ranges 1 to `count` of `count`: the outputs joined in the
// order of K must be the one run's, its messages too, the summary counts must add up to its
// counts, the verdict that nothing was found must come once exactly where it does, and the worst
// status must be its status.
void expect_ranges_join(const scratch_dir& scratch, const std::vector<std::string>& args,
                        std::uint32_t count, bool unprivileged = false) {
  SCOPED_TRACE("N = " + std::to_string(count));
  const run_result one = run_dravik_tree(scratch, args, "", unprivileged);
  std::string out;
  std::string messages;
  std::map<std::string, std::uint64_t> counts;
  int verdicts = 0;
  int status = 0;
  for (std::uint32_t k = 1; k <= count; ++k) {
    std::vector<std::string> part_args = args;
    part_args.push_back(range(k, count));
    const run_result part = run_dravik_tree(scratch, part_args, "", unprivileged);
    out += part.out;
    const auto [rest, verdict] = without_verdict(part.err);
    messages += rest;
    verdicts += verdict;
    for (const auto& [kind, n] : summary_counts(split_summary(part.err).second)) counts[kind] += n;
    status = std::max(status, part.status);
  }
  EXPECT_EQ(out, one.out);
  const auto [one_messages, one_verdicts] = without_verdict(one.err);
  EXPECT_EQ(messages, one_messages);
  EXPECT_EQ(verdicts, one_verdicts);
  EXPECT_EQ(counts, summary_counts(split_summary(one.err).second));
  EXPECT_EQ(status, one.status);
}

// Names of every kind, with files of one directory enough to be looked up in its listing. The
// first names are gone, so that the first range may hold no file while later ones do.
std::vector<std::string> awkward_names(scratch_dir& scratch, bool null_separated) {
  scratch.make_dir("d");
  scratch.make_dir("sub");
  std::vector<std::string> names = {"gone-1", "gone-2"};
  for (int i = 0; i < 40; ++i) {
    const std::string name = i % 2 ? "d/f" + std::to_string(i) : "n" + std::string(i, 'x');
    scratch.write_file(name, std::to_string(i));
    names.push_back(name);
  }
  for (const char* name : {" space", "-dash", "\xff.bin", "==>x"}) {
    scratch.write_file(name, name);
    names.push_back(name);
  }
  names.insert(names.begin() + 10, "sub");
  names.insert(names.begin() + 20, std::string(2000, 'L'));
  names.insert(names.begin() + 30, "gone-3");
  if (null_separated) {
    scratch.write_file("x\ny", "newline");
    names.insert(names.begin() + 25, "x\ny");
  }
  return names;
}

TEST(tree_range, parts_of_a_newline_list_join_into_one_run) {
  scratch_dir scratch;
  const std::vector<std::string> names = awkward_names(scratch, false);
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // CR LF ends, empty lines, and a last line without its end.
    list += names[i] + (i % 3 == 0 ? "\r\n" : i % 7 == 0 ? "\n\n" : "\n");
  }
  list += "n";
  scratch.write_file("n", "last");
  scratch.write_file("list", list);
  for (const std::uint32_t n : {1u, 2u, 3u, 7u, static_cast<std::uint32_t>(names.size()) + 3})
    expect_ranges_join(scratch, {"--files-from=list", "-j", "3"}, n);
}

TEST(tree_range, parts_of_null_separated_lists_join_into_one_run) {
  scratch_dir scratch;
  const std::vector<std::string> names = awkward_names(scratch, true);
  std::string first;
  std::string second;
  for (std::size_t i = 0; i < names.size(); ++i) (i < 20 ? first : second) += names[i] + '\0';
  scratch.write_file("first", first);
  scratch.write_file("second", second);
  for (const std::uint32_t n : {1u, 2u, 3u, 7u, static_cast<std::uint32_t>(names.size()) + 3})
    expect_ranges_join(scratch, {"-0", "--files-from=first", "--files-from=second"}, n);
}

// Said by the first range alone, which looks beyond its end where it holds no file of its own,
// and not where a later range holds one.
TEST(tree_range, a_list_of_names_that_give_no_line_says_so_once) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.write_file("a", "a");
  scratch.write_file("none", "gone-1\nd\ngone-2\n\ngone-3\n");
  scratch.write_file("late", "gone-1\nd\ngone-2\n\ngone-3\ngone-4\ngone-5\na\n");
  for (const std::uint32_t n : {2u, 3u, 9u}) {
    expect_ranges_join(scratch, {"--files-from=none"}, n);
    expect_ranges_join(scratch, {"--files-from=late"}, n);
  }
}

// A check file of every kind of line: OK, FAILED and missing files, notes, CR LF ends, lines
// longer than one read of 2047 bytes whose next piece is a check line, and with `end_at` a byte
// 1A after which nothing is read.
std::string awkward_check_file(scratch_dir& scratch, const std::string& prefix, bool end_at) {
  std::string text = "notes before any check line\n\nmore notes\r\n";
  for (int i = 0; i < 30; ++i) {
    const std::string path = prefix + std::to_string(i);
    scratch.write_file(path, std::to_string(i));
    text += line(hex_digest(i == 7 ? "changed" : std::to_string(i)), path);
    if (i % 4 == 0) text.insert(text.size() - 1, "\r");
    if (i % 9 == 0) text += std::string(3000, 'x') + "\n";
    if (i % 10 == 5) text += std::string(2047, 'y') + line(hex_digest("0"), prefix + "0");
    if (i == 12) text += line(zeros, prefix + "gone");
    if (i == 20 && end_at) text += "\x1a";
  }
  return text;
}

TEST(tree_range, parts_of_check_files_join_into_one_run) {
  for (const bool end_at : {false, true}) {
    SCOPED_TRACE(end_at ? "with a byte 1A" : "");
    scratch_dir scratch;
    scratch.write_file("one.chk", awkward_check_file(scratch, "a", end_at));
    scratch.write_file("two.chk", awkward_check_file(scratch, "b", false));
    for (const std::uint32_t n : {1u, 2u, 3u, 7u, 80u})
      expect_ranges_join(scratch, {"-c", "nothing.chk", "one.chk", "two.chk", "-j", "3"}, n);
  }
}

TEST(tree_range, check_files_without_check_lines_say_so_once) {
  scratch_dir scratch;
  scratch.write_file("notes", "no check line\nnor here\n");
  scratch.write_file("empty", "");
  scratch.write_file("a", "a");
  scratch.write_file("late", std::string(500, 'n') + "\n" + line(h_a, "a"));
  for (const std::uint32_t n : {2u, 3u, 40u}) {
    expect_ranges_join(scratch, {"-c", "notes"}, n);
    expect_ranges_join(scratch, {"-c", "empty", "notes"}, n);
    expect_ranges_join(scratch, {"-c", "notes", "late"}, n);
  }
}

// A list or check file that is there but cannot be opened is told by the range that holds its
// first byte, and by no other.
TEST(tree_range, an_unreadable_list_or_check_file_is_told_once) {
  scratch_dir scratch;
  scratch.write_file("a", "a");
  scratch.write_file("list", "a\na\na\n");
  scratch.write_file("locked", "a\na\n");
  scratch.write_file("one.chk", line(h_a, "a") + line(h_a, "a"));
  scratch.write_file("locked.chk", line(h_a, "a") + line(h_a, "a"));
  ASSERT_EQ(chmod((scratch.work() + "/locked").c_str(), 0), 0);
  ASSERT_EQ(chmod((scratch.work() + "/locked.chk").c_str(), 0), 0);
  for (const std::uint32_t n : {2u, 3u, 7u, 300u}) {
    expect_ranges_join(scratch, {"--files-from=list", "--files-from=locked", "--files-from=list"},
                       n, true);
    expect_ranges_join(scratch, {"-c", "one.chk", "locked.chk", "one.chk"}, n, true);
  }
}

// ---------------------------------------------------------------------------------------------
// Reading a range, without a process: every byte a range's first.

// The records that begin in `records` of the file at `path`.
std::vector<std::string> records_in(const std::string& path, char terminator,
                                    const byte_range& records) {
  record_source source;
  if (!platform::open_raw_input(path, source.file)) return {"(not opened)"};
  source.terminator = terminator;
  std::vector<std::string> read;
  if (read_records(source, records, [&](std::string&& record) {
        read.push_back(std::move(record));
        return true;
      }) != read_outcome::read) {
    read.push_back("(not read)");
  }
  platform::close_raw_input(source.file);
  return read;
}

std::vector<std::uint32_t> counts_for(std::uint64_t size) {
  return {1, 2, 3, 7, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size) + 5};
}

TEST(tree_range_reading, ranges_tile_the_bytes) {
  for (std::uint64_t size = 0; size <= 40; ++size) {
    for (std::uint32_t count = 1; count <= 45; ++count) {
      std::uint64_t at = 0;
      for (std::uint32_t k = 1; k <= count; ++k) {
        const byte_range r = range_of(size, tree_shard{k, count});
        ASSERT_EQ(r.begin, at) << size << " " << k << "/" << count;
        ASSERT_LE(r.end - r.begin, size / count + 1);
        ASSERT_GE(r.end - r.begin, size / count);
        for (std::uint64_t offset = r.begin; offset < r.end; ++offset)
          ASSERT_EQ(range_holding(offset, size, count), k);
        at = r.end;
      }
      ASSERT_EQ(at, size);
      ASSERT_EQ(range_holding(size, size, count), count);
    }
  }
  // Sizes whose product with K would overflow 64 bits.
  const std::uint64_t huge = ~std::uint64_t{0};
  for (const std::uint32_t k : {1u, 2u, 77777u, 99999u, 100000u}) {
    // huge * k / 100000 without a wider type, which 32-bit targets lack: the quotient and the
    // remainder of huge apart.
    const std::uint64_t exact = huge / 100000 * k + huge % 100000 * k / 100000;
    EXPECT_EQ(range_of(huge, tree_shard{k, 100000}).end, exact);
  }
}

TEST(tree_range_reading, every_byte_may_begin_a_range_of_names) {
  const std::string lists[] = {
      std::string("a\nbb\r\n\n\nccc\nd d\n-e\n\xff\n") + std::string(300, 'L') + "\nf",
      std::string("a\0bb\0\0c\nc\0\0d\0", 13),
  };
  for (const std::string& list : lists) {
    const char terminator = list.find('\0') == std::string::npos ? '\n' : '\0';
    scratch_dir scratch;
    scratch.write_file("list", list);
    const std::string path = scratch.work() + "/list";
    const std::vector<std::string> whole = records_in(path, terminator, whole_file);
    for (const std::uint32_t n : counts_for(list.size())) {
      std::vector<std::string> joined;
      for (std::uint32_t k = 1; k <= n; ++k) {
        const list_part part = parts_of({list.size()}, tree_shard{k, n})[0];
        for (std::string& r : records_in(path, terminator, part.records)) joined.push_back(r);
      }
      EXPECT_EQ(joined, whole) << "N = " << n;
    }
  }
}

// The check lines of the check files at `paths`, by range `k` of `n`, as "digits path" each.
std::vector<std::string> check_lines_in(const std::vector<std::string>& paths,
                                        const std::vector<std::uint64_t>& sizes,
                                        const tree_shard* range) {
  std::vector<std::string> read;
  const std::vector<list_part> parts = range ? parts_of(sizes, *range) : std::vector<list_part>{};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (range && !parts[i].touched()) continue;
    const read_outcome outcome = read_check_file_part(
        paths[i], range ? &parts[i] : nullptr,
        [&](const text_piece&, const check_entry* entry) {
          if (entry == nullptr) return;
          std::string digits;
          for (const std::uint8_t b : entry->expected) digits += std::to_string(b) + ",";
          read.push_back(digits + " " + entry->path);
        },
        nullptr, nullptr);
    if (outcome != read_outcome::read) read.push_back("(not read)");
  }
  return read;
}

TEST(tree_range_reading, every_byte_may_begin_a_range_of_check_lines) {
  const std::string a = line(h_a, "a");
  const std::string texts[] = {
      // CR LF, a CR inside a path, a line of exactly one read, one longer whose second and third
      // pieces are check lines, and no newline at the end.
      "note\r\n" + a + "\r\n" + line(h_abc, "p\rq") + std::string(2046, 'z') + "\n" + a +
          std::string(2047, 'y') + line(h_abc, "second") + std::string(2047 - 70, 'w') +
          line(h_a, "third") + "==>" + h_abc + " last",
      // A byte 1A inside a long line ends the reading there.
      a + std::string(1000, 'y') + "\x1a" + std::string(2000, 'y') + "\n" + a + a,
      // A byte 1A right after a line end, and right before one.
      a + a + "\x1a\n" + a,
      a + "\x1a" + a,
  };
  for (const std::string& text : texts) {
    scratch_dir scratch;
    scratch.write_file("c", text);
    scratch.write_file("d", a + "\n" + text);
    const std::vector<std::string> paths = {scratch.work() + "/c", scratch.work() + "/d"};
    const std::vector<std::uint64_t> sizes = {text.size(), text.size() + a.size() + 1};
    const std::vector<std::string> whole = check_lines_in(paths, sizes, nullptr);
    for (const std::uint32_t n : counts_for(sizes[0] + sizes[1])) {
      std::vector<std::string> joined;
      for (std::uint32_t k = 1; k <= n; ++k) {
        const tree_shard range{k, n};
        for (std::string& l : check_lines_in(paths, sizes, &range)) joined.push_back(l);
      }
      EXPECT_EQ(joined, whole) << "N = " << n;
    }
  }
}

// The bytes each range of a list is read of, through the wrap of read.
TEST(tree_range_reading, a_range_of_names_reads_its_own_bytes_alone) {
  scratch_dir scratch;
  std::string list;
  std::vector<std::uint64_t> ends;
  for (int i = 0; i < 300; ++i) {
    list += "name-" + std::string(static_cast<std::size_t>(i % 23), 'n') + std::to_string(i) + "\n";
    ends.push_back(list.size());
  }
  scratch.write_file("list", list);
  const std::string path = scratch.work() + "/list";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const std::uint32_t n = 7;
  for (std::uint32_t k = 1; k <= n; ++k) {
    const byte_range mine = range_of(list.size(), tree_shard{k, n});
    reads.clear();
    logged_inode = st.st_ino;
    records_in(path, '\n', mine);
    logged_inode = 0;
    ASSERT_FALSE(reads.empty());
    // From the byte before the range, which tells whether a name begins there ...
    EXPECT_EQ(reads.front().offset, k == 1 ? 0 : mine.begin - 1) << k;
    // ... to the end of the last name that begins in it, and the little more of a small read.
    const std::uint64_t last_end = *std::lower_bound(ends.begin(), ends.end(), mine.end);
    std::uint64_t read_to = 0;
    for (const logged_read& r : reads) {
      EXPECT_GE(r.offset, k == 1 ? 0 : mine.begin - 1);
      read_to = std::max(read_to, r.offset + r.got);
    }
    EXPECT_GE(read_to, std::min<std::uint64_t>(last_end, list.size()));
    EXPECT_LT(read_to, last_end + 256) << k;
  }
}

// A range of a check file is read past its end by one block of the text reader at most; the bytes
// before it by the scan for byte 1A alone.
TEST(tree_range_reading, a_range_of_a_check_file_is_read_to_its_end_and_a_block) {
  scratch_dir scratch;
  std::string text;
  for (int i = 0; i < 4000; ++i) text += line(h_a, "file-" + std::to_string(i));
  scratch.write_file("c", text);
  const std::string path = scratch.work() + "/c";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const std::uint32_t n = 4;
  for (std::uint32_t k = 1; k <= n; ++k) {
    const tree_shard range{k, n};
    const byte_range mine = range_of(text.size(), range);
    reads.clear();
    logged_inode = st.st_ino;
    check_lines_in({path}, {text.size()}, &range);
    logged_inode = 0;
    std::uint64_t read_to = 0;
    for (const logged_read& r : reads) read_to = std::max(read_to, r.offset + r.got);
    EXPECT_GE(read_to, std::min<std::uint64_t>(mine.end, text.size()));
    EXPECT_LE(read_to, mine.end + 16384 + line(h_a, "file-0000").size()) << k;
  }
}

// Neither a FIFO nor a device that a list names is opened: not among the names of a directory
// looked up in its listing, nor looked up alone.
TEST(tree_files_from_seam, fifos_and_devices_are_never_opened) {
  scratch_dir scratch;
  scratch.make_dir("d");
  std::string list;
  std::string out;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "d/f" + std::to_string(i);
    scratch.write_file(name, "f");
    list += name + "\n";
    out += line(hex_digest("f"), name);
    if (i == 10) {
      scratch.make_fifo("d/p");
      list += "d/p\n";
    }
  }
  scratch.make_fifo("q");
  scratch.write_file("a", "a");
  list += "q\n/dev/null\na\n";
  out += line(h_a, "a");
  scratch.write_file("list", list);
  const std::string log = scratch.path() + "/opens";
  const run_result r =
      run_tree_in_child(scratch, {"--files-from=list", "-j", "2"}, [&] { start_log(log); });
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> opened = sorted_lines(read_whole_file(log));
  EXPECT_NE(std::find(opened.begin(), opened.end(), "a"), opened.end());
  for (const char* never : {"p", "d/p", "q", "/dev/null"})
    EXPECT_EQ(std::find(opened.begin(), opened.end(), never), opened.end()) << never;
}

// A list on a pipe whose writer sends the second name only once the first one's file has been
// opened: the run must hand on the names it has before it waits for more.
TEST(tree_files_from_seam, a_name_from_a_pipe_is_worked_before_the_next_arrives) {
  scratch_dir scratch;
  scratch.make_fifo("list");
  scratch.write_file("a", "a");
  scratch.write_file("b", "b");
  const std::string list = scratch.work() + "/list";
  const std::string log = scratch.path() + "/opens";
  const pid_t writer = fork();
  if (writer == 0) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int fd = -1;
    while ((fd = open(list.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool opened = false;
    if (fd >= 0 && write(fd, "a\n", 2) == 2) {
      while (!(opened = read_whole_file(log).find("a\n") != std::string::npos) &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    const bool sent = fd >= 0 && write(fd, "b\n", 2) == 2;
    _exit(opened && sent ? 0 : 1);
  }
  const run_result r =
      run_tree_in_child(scratch, {"--files-from=list", "-j", "2"}, [&] { start_log(log); });
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first name waited";
  EXPECT_EQ(r.out, line(h_a, "a") + line(hex_digest("b"), "b"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
