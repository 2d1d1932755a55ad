// Faults from outside the program: odd files, odd names, huge inputs, full disks. Every case
// states exactly what is printed and the status, and every other file in the run is still
// reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_case.h"
#include "run_dravik.h"
#include "run_process.h"

namespace {

class fault : public ::testing::TestWithParam<run_case> {};

TEST_P(fault, prints_exactly_and_exits_with_the_status) {
  expect_run(GetParam());
}

std::string name_for(const ::testing::TestParamInfo<run_case>& info) {
  return info.param.name;
}

// Names that a check line carries byte for byte; each file holds "abc".
const std::vector<std::string> odd_names = {
    "a\tb", " spaced  name ", "-dash", "\xff\xfe\x80.txt", std::string(255, 'n'),
};

std::vector<node> odd_files(const std::string& directory) {
  std::vector<node> nodes = {dir(directory)};
  for (const std::string& name : odd_names) nodes.push_back(file(directory + "/" + name, "abc"));
  return nodes;
}

std::string odd_text(const std::string& directory, const std::string& prefix, bool as_line) {
  std::string text;
  for (const std::string& name : odd_names) {
    text += as_line ? line(h_abc, directory + "/" + name) : prefix + directory + "/" + name + "\n";
  }
  return text;
}

// Many lines of a check file that are not check lines, 1 in 997 of them longer than a read
// piece: any byte but the newline, "=" (no line or piece can begin with the marker) and 1A (which
// would end the file). A check line for test.txt follows every 10,000 of them.
std::string random_lines(std::size_t count) {
  std::mt19937 rng(6);
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) {
    const std::size_t length = i % 997 == 0 ? 2048 + rng() % 4000 : rng() % 80;
    for (std::size_t k = 0; k < length; ++k) {
      char c;
      do {
        c = static_cast<char>(rng());
      } while (c == '\n' || c == '=' || c == '\x1a');
      text.push_back(c);
    }
    text.push_back('\n');
    if (i % 10000 == 0) text += abc_line;
  }
  return text;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::vector<node> numbered_files(int count) {
  std::vector<node> nodes;
  nodes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) nodes.push_back(file("f" + std::to_string(i), "a"));
  return nodes;
}

const std::string long_argument(100000, 'x');

INSTANTIATE_TEST_SUITE_P(
    generate, fault,
    ::testing::Values(
        run_case{.name = "fifo_with_a_writer_is_read_to_its_end",
                 .nodes = {fifo("p", "abc"), abc_file},
                 .args = {"p", "test.txt"},
                 .out = line(h_abc, "p") + abc_line,
                 .status = 0},
        // Reads from a pipe may return less than asked for; the digest must still be of all bytes.
        run_case{.name = "fifo_of_more_than_a_pipe_buffer",
                 .nodes = {fifo("p", random_lines(5000)), abc_file},
                 .args = {"p", "test.txt"},
                 .out = line(hex_digest(random_lines(5000)), "p") + abc_line,
                 .status = 0},
        run_case{.name = "odd_names_by_pattern",
                 .nodes = odd_files("s"),
                 .args = {"s/*"},
                 .out = odd_text("s", "", true),
                 .status = 0,
                 .unordered = true},
        run_case{.name = "odd_names_named_directly",
                 .nodes = odd_files("s"),
                 .args = {"s/a\tb", "s/ spaced  name ", "s/-dash", "s/\xff\xfe\x80.txt",
                          "s/" + std::string(255, 'n')},
                 .out = odd_text("s", "", true),
                 .status = 0},
        run_case{.name = "name_of_256_bytes_cannot_be_opened",
                 .nodes = {abc_file},
                 .args = {std::string(256, 'n'), "test.txt"},
                 .out = abc_line,
                 .err = "Can't open " + std::string(256, 'n') + "\n",
                 .status = 2},
        run_case{.name = "argument_of_100000_bytes_cannot_be_opened",
                 .nodes = {abc_file},
                 .args = {long_argument, "test.txt"},
                 .out = abc_line,
                 .err = "Can't open " + long_argument + "\n",
                 .status = 2},
        run_case{.name = "directory_part_of_100000_bytes_matches_nothing",
                 .nodes = {abc_file},
                 .args = {long_argument + "/*", "test.txt"},
                 .out = abc_line,
                 .status = 0},
        run_case{.name = "argument_of_100000_stars_matches_every_file",
                 .nodes = {abc_file, file("a", "a")},
                 .args = {std::string(100000, '*')},
                 .out = abc_line + line(h_a, "a"),
                 .status = 0,
                 .unordered = true},
        run_case{.name = "argument_of_100000_question_marks_matches_nothing",
                 .nodes = {abc_file},
                 .args = {std::string(100000, '?'), "test.txt"},
                 .out = abc_line,
                 .status = 0},
        // More output than one buffer: the failure comes in the middle of the run, and is
        // reported once, at its end.
        run_case{
            .name = "full_disk_midway_with_an_unreadable_file",
            .nodes =
                [] {
                  std::vector<node> nodes = numbered_files(300);
                  nodes.push_back(sym_link("gone", "nowhere"));
                  return nodes;
                }(),
            .args = {"f*", "gone", "f0"},
            .err = "Can't open gone\n" + cant_write,
            .status = 2,
            .output_to = "/dev/full"},
        // Files opened later take descriptor 1; they are opened for reading only, so the lines
        // written to it fail and nothing is overwritten.
        run_case{.name = "closed_standard_output",
                 .nodes = {abc_file, sym_link("gone", "nowhere")},
                 .args = {"test.txt", "gone", "test.txt"},
                 .err = "Can't open gone\n" + cant_write,
                 .status = 2,
                 .output_to = closed_stdout},
        run_case{.name = "usage_keeps_status_1_with_standard_output_closed",
                 .args = {"-h"},
                 .status = 1,
                 .output_to = closed_stdout}),
    name_for);

// The check-mode rows, which dravik-tree -c must also meet as dravik -c does. Made on first use:
// they name constants of other files, which may not be made yet while this file's are.
const std::vector<run_case>& check_rows() {
  static const std::vector<run_case> rows = {
      run_case{.name = "check_line_naming_a_fifo_with_a_writer",
               .nodes = {fifo("p", "abc"), abc_file, file("list", line(h_abc, "p") + abc_line)},
               .args = {"-c", "list"},
               .out = "OK: p\n" + ok_test,
               .status = 0},
      run_case{.name = "check_file_that_is_a_fifo_with_a_writer",
               .nodes = {fifo("list", abc_line), abc_file},
               .args = {"-c", "list"},
               .out = ok_test,
               .status = 0},
      run_case{.name = "check_file_that_is_a_directory",
               .nodes = {dir("d"), abc_file},
               .args = {"-c", "d"},
               .err = no_lines("d"),
               .status = 2},
      run_case{.name = "directory_check_file_beside_a_good_one",
               .nodes = {dir("d"), abc_file, file("list", abc_line)},
               .args = {"-c", "d", "list"},
               .out = ok_test,
               .status = 0},
      run_case{
          .name = "pattern_passes_over_directories_and_links_to_them",
          .nodes = {dir("d.chk"), sym_link("e.chk", "d.chk"), abc_file, file("l.chk", abc_line)},
          .args = {"-c", "*.chk"},
          .out = ok_test,
          .status = 0},
      run_case{.name = "check_line_naming_a_file_that_fails_to_read",
               .nodes = {abc_file, file("list", line(h_abc, "/proc/self/mem") + abc_line)},
               .args = {"-c", "list"},
               .out = ok_test,
               .err = "Can't read /proc/self/mem\n" + failed("/proc/self/mem", h_abc, zeros),
               .status = 2},
      run_case{.name = "odd_names_read_back",
               .nodes =
                   [] {
                     std::vector<node> nodes = odd_files("s");
                     nodes.push_back(file("list", odd_text("s", "", true)));
                     return nodes;
                   }(),
               .args = {"-c", "list"},
               .out = odd_text("s", "OK: ", false),
               .status = 0},
      run_case{.name = "check_file_with_a_leading_dash",
               .nodes = {abc_file, file("-list", abc_line)},
               .args = {"-c", "./-list"},
               .out = ok_test,
               .status = 0},
      run_case{.name = "check_line_naming_256_bytes",
               .nodes = {abc_file, file("list", line(h_abc, std::string(256, 'n')) + abc_line)},
               .args = {"-c", "list"},
               .out = ok_test,
               .err = "Can't open " + std::string(256, 'n') + "\n" +
                      failed(std::string(256, 'n'), h_abc, zeros),
               .status = 2},
      run_case{
          .name = "carriage_return_in_a_checked_name_is_lost",
          .nodes = {file("x\ry", "abc"), abc_file, file("list", line(h_abc, "x\ry") + abc_line)},
          .args = {"-c", "list"},
          .out = ok_test,
          .err = "Can't open xy\n" + failed("xy", h_abc, zeros),
          .status = 2},
      run_case{.name = "check_file_of_100000_random_lines",
               .nodes = {abc_file, file("noise", random_lines(100000))},
               .args = {"-c", "noise"},
               .out = repeated(ok_test, 10),
               .status = 0},
      run_case{.name = "check_file_argument_of_100000_bytes",
               .args = {"-c", long_argument},
               .err = "Can't open " + long_argument + "\n" + no_lines(long_argument),
               .status = 2},
      run_case{.name = "full_disk_with_a_failed_line",
               .nodes = {abc_file, file("list", line(h_abc, "gone") + abc_line)},
               .args = {"-c", "list"},
               .err = "Can't open gone\n" + failed("gone", h_abc, zeros) + cant_write,
               .status = 2,
               .output_to = "/dev/full"},
      run_case{.name = "closed_standard_output_in_check_mode",
               .nodes = {abc_file, file("list", abc_line + abc_line)},
               .args = {"-c", "list"},
               .err = cant_write,
               .status = 2,
               .output_to = closed_stdout},
  };
  return rows;
}

INSTANTIATE_TEST_SUITE_P(check, fault, ::testing::ValuesIn(check_rows()), name_for);

class tree_check_faults : public ::testing::TestWithParam<run_case> {};

TEST_P(tree_check_faults, reports_as_dravik_does) {
  expect_tree_check_matches(GetParam());
}

INSTANTIATE_TEST_SUITE_P(check, tree_check_faults, ::testing::ValuesIn(check_rows()), name_for);

// A check file outlives the files it names: each one deleted or replaced since is reported, and
// so is every other line.
TEST(fault, files_deleted_or_replaced_after_the_check_file_was_written) {
  scratch_dir scratch;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "same"}) scratch.write_file(name, "abc");
  const run_result made = run_dravik(scratch, {"a", "b", "c", "d", "e", "f"});
  ASSERT_EQ(made.status, 0);
  scratch.write_file("list", made.out);

  namespace fs = std::filesystem;
  const fs::path work = scratch.work();
  fs::remove(work / "a");
  scratch.write_file("b.new", "abd");
  fs::rename(work / "b.new", work / "b");
  fs::remove(work / "c");
  scratch.make_dir("c");
  fs::remove(work / "d");
  scratch.make_link("d", "nowhere");
  fs::remove(work / "e");
  scratch.make_link("e", "same");

  const run_result r = run_dravik(scratch, {"-c", "list"});
  EXPECT_EQ(r.out, "OK: e\nOK: f\n");
  EXPECT_EQ(r.err, "Can't open a\n" + failed("a", h_abc, zeros) +
                       failed("b", h_abc, hex_digest("abd")) + "Can't open c\n" +
                       failed("c", h_abc, zeros) + "Can't open d\n" + failed("d", h_abc, zeros));
  EXPECT_EQ(r.status, 2);
}

// Makes a chain of directories whose path, with its final "/", is exactly `length` bytes long.
std::string make_deep_directory(const scratch_dir& scratch, std::size_t length) {
  std::string directory;
  while (directory.size() < length) {
    const std::size_t room = length - directory.size();
    // Each component ends in "/"; none is longer than a name may be, and none is left empty.
    std::size_t part = std::min<std::size_t>(200, room - 1);
    if (room - part - 1 == 1) --part;
    directory += std::string(part, 'p') + "/";
    scratch.make_dir(directory);
  }
  return directory;
}

std::string too_long(const std::string& path) {
  return "Can't record a name longer than 1979 bytes: " + path + "\n";
}

// A path of more than 4,000 bytes is not recorded, since its line could not be read back whole,
// and a check file that deep is still read.
TEST(fault, path_longer_than_4000_bytes) {
  scratch_dir scratch;
  const std::string directory = make_deep_directory(scratch, 4001);
  const std::string path = directory + "f";
  if (scratch.work().size() + 1 + path.size() >= 4096) {
    GTEST_SKIP() << "the scratch directory's own path is too long for this case";
  }
  scratch.write_file(path, "abc");
  scratch.write_file(directory + "list", abc_line);
  scratch.write_file("test.txt", "abc");

  const run_result made = run_dravik(scratch, {path, directory + "?", "test.txt"});
  EXPECT_EQ(made.out, abc_line);
  EXPECT_EQ(made.err, too_long(path) + too_long(path));
  EXPECT_EQ(made.status, 2);

  const run_result checked = run_dravik(scratch, {"-c", directory + "l*"});
  EXPECT_EQ(checked.out, ok_test);
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 0);
}

// The longest path that can be recorded comes back as itself; one byte more is refused.
TEST(fault, path_of_1979_bytes_is_recorded_and_verified) {
  scratch_dir scratch;
  const std::string path = make_deep_directory(scratch, 1978) + "f";
  scratch.write_file(path, "abc");
  scratch.write_file(path + "g", "abc");

  const run_result made = run_dravik(scratch, {path, path + "g"});
  EXPECT_EQ(made.out, line(h_abc, path));
  EXPECT_EQ(made.err, too_long(path + "g"));
  EXPECT_EQ(made.status, 2);

  scratch.write_file("sums", made.out);
  const run_result checked = run_dravik(scratch, {"-c", "sums"});
  EXPECT_EQ(checked.out, "OK: " + path + "\n");
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 0);
}

// Behind a directory path of exactly 1979 bytes, a file named like the tail of a check line would
// have its own line read back as two: a FAILED report, and an OK for a file never digested.
TEST(fault, a_path_too_long_to_record_cannot_forge_a_check_line) {
  scratch_dir scratch;
  const std::string forged = "==>" + h_abc + " victim";
  const std::string path = make_deep_directory(scratch, 1979) + forged;
  scratch.write_file(path, "not abc");
  scratch.write_file("victim", "abc");
  scratch.write_file("test.txt", "abc");

  const run_result made = run_dravik(scratch, {path, "test.txt"});
  EXPECT_EQ(made.out, abc_line);
  EXPECT_EQ(made.err, too_long(path));
  EXPECT_EQ(made.status, 2);

  scratch.write_file("victim", "tampered");
  scratch.write_file("sums", made.out);
  const run_result checked = run_dravik(scratch, {"-c", "sums"});
  EXPECT_EQ(checked.out, ok_test);
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 0);
}

// Seventeen names of 255 bytes make a directory part longer than one system call takes, yet each
// name can exist: such a directory is there and cannot be searched, unlike one whose name is
// longer than any name can be, which matches nothing.
TEST(fault, directory_part_too_long_to_search_of_names_that_can_exist) {
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  const std::string name(255, 'n');
  const int depth = 17;
  make_deep_chain(scratch.work(), name, depth);
  std::string pattern;
  for (int level = 0; level < depth; ++level) pattern += name + "/";
  pattern += "*";
  const run_result r = run_dravik(scratch, {pattern, "test.txt"});
  remove_deep_chain(scratch.work(), name, depth);
  EXPECT_EQ(r.out, abc_line);
  EXPECT_EQ(r.err, "Can't open " + pattern + "\n");
  EXPECT_EQ(r.status, 2);
}

// Three lines of 2048 bytes: the first two fill a block of 4096 bytes exactly, and the third
// finds it full. The write of the block fails in the middle of the run, and so does the last one;
// the failure is reported once.
TEST(fault, write_error_on_the_flush_of_a_full_block) {
  scratch_dir scratch;
  const std::string directory = make_deep_directory(scratch, 1978);
  std::vector<std::string> paths;
  for (const char* name : {"a", "b", "c"}) {
    paths.push_back(directory + name);
    scratch.write_file(paths.back(), "abc");
    ASSERT_EQ(line(h_abc, paths.back()).size(), 2048u);
  }
  const run_result r = run_dravik(scratch, paths, "/dev/full");
  EXPECT_EQ(r.err, cant_write);
  EXPECT_EQ(r.status, 2);
}

// The check file is a fifo whose writer sends one check line, naming a second fifo, and then waits
// for dravik to open that one before it ends the list. A reader that waits for a whole block, or
// for the end of the list, before it handles the line never opens it: the writer then gives up,
// ends the list, and feeds the named fifo bytes that fail the check.
TEST(fault, check_lines_on_a_pipe_are_verified_as_they_arrive) {
  scratch_dir scratch;
  scratch.make_fifo("list");
  scratch.make_fifo("p");
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    alarm(60);
    const int list = open((scratch.work() + "/list").c_str(), O_WRONLY);
    const std::string check_line = line(h_abc, "p");
    if (list < 0 || write(list, check_line.data(), check_line.size()) < 0) _exit(1);
    const std::string named = scratch.work() + "/p";
    for (int tries = 0; tries < 2000; ++tries) {
      const int p = open(named.c_str(), O_WRONLY | O_NONBLOCK);
      if (p >= 0) {
        const bool written = write(p, "abc", 3) == 3;
        close(p);
        close(list);
        _exit(written ? 0 : 1);
      }
      usleep(10000);
    }
    close(list);
    const int p = open(named.c_str(), O_WRONLY);
    _exit(p >= 0 && write(p, "late", 4) == 4 ? 2 : 1);
  }
  const run_result r = run_dravik(scratch, {"-c", "list"});
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(r.out, "OK: p\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the line waited for the list's end";
}

// Standard output is a terminal that goes away after the first line: the line goes out at once,
// then dravik waits for a fifo while the terminal's other end is closed. The C library's write of
// the second line then reports success, and only the stream's error indicator shows the failure.
TEST(fault, terminal_that_goes_away_after_the_first_line) {
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  scratch.make_fifo("p");
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const std::string err_path = scratch.path() + "/stderr";
  const std::string program = dravik_path();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(60);
    // The terminal must go away when the test closes its end.
    close(master);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || chdir(scratch.work().c_str()) != 0) _exit(127);
    dup2(terminal, 1);
    dup2(err, 2);
    exec_program(program, {"test.txt", "p"});
    _exit(127);
  }
  close(terminal);
  // The terminal turns the newline into CR LF.
  std::string first;
  char c;
  while (first.find('\n') == std::string::npos && read(master, &c, 1) == 1) first += c;
  close(master);
  // Feeds the fifo once dravik opens it; a dravik that ended before that fails the case at once.
  int status = 0;
  bool ended = false;
  for (;;) {
    const int p = open((scratch.work() + "/p").c_str(), O_WRONLY | O_NONBLOCK);
    if (p >= 0) {
      EXPECT_EQ(write(p, "abc", 3), 3);
      close(p);
      break;
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended) break;
    usleep(1000);
  }
  if (!ended) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  EXPECT_EQ(first, "==>" + h_abc + " test.txt\r\n");
  EXPECT_EQ(read_whole_file(err_path), cant_write);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

}  // namespace
