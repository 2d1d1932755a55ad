// Standard output in a file, the run killed (SIGKILL or SIGTERM) at its first output, midway, or
// while it waits on a fifo: the file holds whole lines only. A last line cut short at a buffer's
// end would still read as a check line, of a path that was never digested ("d/file_0" of
// "d/file_01234"), and that path may exist.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_dravik.h"
#include "run_process.h"

namespace {

constexpr int file_count = 5000;

// Names of one length, so that every check line is 81 bytes long: an odd length, which no cut at
// a multiple of a block of 2^n bytes leaves whole for long.
std::string file_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "d/file_%05d", i);
  return name;
}

struct kill_case {
  const char* name = "";
  // Runs dravik-tree instead of dravik.
  bool tree = false;
  std::vector<std::string> args = {};
  // The signal comes once standard output holds at least this many bytes...
  off_t kill_at = 1;
  // ...and, when set, once the run has opened the fifo "wait", its last argument.
  bool at_fifo = false;
  // Standard output is OK lines, not check lines.
  bool check_mode = false;
};

void PrintTo(const kill_case& c, std::ostream* os) {
  *os << c.name;
}

// The files d/file_00000 to d/file_04999, each holding its own name, the check file "list" of
// them all, and a fifo "wait" that has no writer: a run that reaches it waits there.
class killed_run : public ::testing::TestWithParam<kill_case> {
 protected:
  static void SetUpTestSuite() {
    scratch = new scratch_dir;
    scratch->make_dir("d");
    scratch->make_fifo("wait");
    check_lines = new std::set<std::string>;
    ok_lines = new std::set<std::string>;
    std::string list;
    for (int i = 0; i < file_count; ++i) {
      scratch->write_file(file_name(i), file_name(i));
      const std::string check_line = line(hex_digest(file_name(i)), file_name(i));
      list += check_line;
      check_lines->insert(check_line);
      ok_lines->insert("OK: " + file_name(i) + "\n");
    }
    scratch->write_file("list", list);
  }
  static void TearDownTestSuite() {
    delete scratch;
    delete check_lines;
    delete ok_lines;
  }
  static scratch_dir* scratch;
  static std::set<std::string>* check_lines;
  static std::set<std::string>* ok_lines;
};

scratch_dir* killed_run::scratch = nullptr;
std::set<std::string>* killed_run::check_lines = nullptr;
std::set<std::string>* killed_run::ok_lines = nullptr;

off_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// A writer's end of the fifo at `path` once some process has it open for reading, -1 before. The
// reader then waits for bytes that never come, and gets no end of file while the end is open.
int writer_once_read(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_NONBLOCK);
}

// How a run that was to be killed ended, and what its standard output holds.
struct kill_result {
  bool killed = false;
  int status = 0;
  std::string out;
};

kill_result run_and_kill(const scratch_dir& scratch, const kill_case& c, int signal) {
  const std::string out_path = scratch.path() + "/out";
  const std::string err_path = scratch.path() + "/err";
  const std::string program = c.tree ? dravik_tree_path() : dravik_path();
  // A file left by the run before would pass for this run's output until the child opens it.
  unlink(out_path.c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(scratch.work().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    exec_program(program, c.args);
    _exit(127);
  }
  kill_result result;
  if (pid < 0) {
    ADD_FAILURE() << "fork";
    return result;
  }
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (size_of(out_path) >= c.kill_at) {
      const int writer = c.at_fifo ? writer_once_read(scratch.work() + "/wait") : -1;
      if (!c.at_fifo || writer >= 0) {
        // Stopped first, so that the signal finds no write in flight: a write to a file that a
        // fatal signal interrupts may end at a page boundary of the file, whatever the program
        // does. What is tested is that every write the program makes ends at the end of a line.
        kill(pid, SIGSTOP);
        waitpid(pid, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
          kill(pid, signal);
          kill(pid, SIGCONT);
          waitpid(pid, &status, 0);
        }
        if (writer >= 0) close(writer);
        break;
      }
    }
    usleep(100);
  }
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == signal;
  result.status = status;
  result.out = read_whole_file(out_path);
  return result;
}

TEST_P(killed_run, standard_output_holds_whole_lines_only) {
  const kill_case& c = GetParam();
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGTERM");
    // dravik-tree waits nowhere: should a run end before the signal comes, it runs again.
    kill_result r;
    for (int tries = 0; tries < 10 && !r.killed; ++tries) r = run_and_kill(*scratch, c, signal);
    ASSERT_TRUE(r.killed) << "every run ended before the signal came, status " << r.status;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n') << "the last line is cut short: "
                                  << r.out.substr(r.out.rfind('\n') + 1);
    const std::set<std::string>& expected = c.check_mode ? *ok_lines : *check_lines;
    std::istringstream in(r.out);
    int lines = 0;
    for (std::string l; std::getline(in, l); ++lines) {
      ASSERT_EQ(expected.count(l + "\n"), 1u) << "line " << lines + 1 << ": " << l;
    }
    // The run was killed before its end, not after.
    EXPECT_LT(lines, file_count);
    if (c.check_mode) continue;
    scratch->write_file("killed.chk", r.out);
    const run_result checked = run_dravik(*scratch, {"-c", "killed.chk"});
    std::string all_ok;
    std::istringstream again(r.out);
    for (std::string l; std::getline(again, l);) all_ok += "OK: " + l.substr(68) + "\n";
    EXPECT_EQ(checked.out, all_ok);
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    rows, killed_run,
    ::testing::Values(
        kill_case{.name = "dravik_at_its_first_output", .args = {"d/*", "wait"}, .kill_at = 1},
        kill_case{.name = "dravik_midway", .args = {"d/*", "wait"}, .kill_at = 150000},
        kill_case{.name = "dravik_waiting_after_its_last_file",
                  .args = {"d/*", "wait"},
                  .kill_at = 1,
                  .at_fifo = true},
        kill_case{.name = "dravik_tree_at_its_first_output",
                  .tree = true,
                  .args = {"-j", "2", "d"},
                  .kill_at = 1},
        kill_case{.name = "dravik_tree_midway",
                  .tree = true,
                  .args = {"-j", "2", "d"},
                  .kill_at = 150000},
        kill_case{.name = "dravik_check_waiting_after_its_last_line",
                  .args = {"-c", "list", "wait"},
                  .kill_at = 1,
                  .at_fifo = true,
                  .check_mode = true},
        kill_case{.name = "dravik_tree_check_waiting_for_more_lines",
                  .tree = true,
                  .args = {"-c", "list", "wait"},
                  .kill_at = 1,
                  .at_fifo = true,
                  .check_mode = true}),
    [](const ::testing::TestParamInfo<kill_case>& info) { return std::string(info.param.name); });

}  // namespace
