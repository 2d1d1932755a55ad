// dravik-tree's workers from the outside: the lines of a check file that is held open are spread
// over the workers, idle ones and new ones alike, and a thread that cannot be started ends the run
// as memory that cannot be had. Every wait here is bounded and dravik-tree is ended after a
// minute, so that a fault fails its case instead of hanging the suite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expected_output.h"
#include "run_dravik.h"
#include "run_process.h"
#include "tree_job.h"

namespace {

using steady = std::chrono::steady_clock;

std::string warning(const std::string& text) {
  return "dravik-tree: WARNING: " + text + "\n";
}

std::vector<std::string> numbered(const std::string& stem, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i));
  return names;
}

bool send(int fd, const std::string& text) {
  return fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// The writing end of the fifos of one run in `dir`. Each wait gives up at its deadline, or as soon
// as `run_over` is set.
class fifo_feeder {
 public:
  explicit fifo_feeder(std::string dir) : dir_(std::move(dir)) {
    // A run that has ended leaves no reader: a write must then fail, not end the tests.
    signal(SIGPIPE, SIG_IGN);
  }

  std::atomic<bool> run_over{false};

  // `name` opened for writing once the run has it open for reading; -1 if it does not in time.
  int open_when_read(const std::string& name, steady::time_point deadline) const {
    for (;;) {
      const int fd = open((dir_ + "/" + name).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0 || run_over || steady::now() > deadline) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Waits until the run has opened every fifo of `names`, then writes `content` into each: the
  // run can end only if it opens them all at once. False if it has not within 10 seconds; each
  // fifo then gets "late" as the run opens it, so that it can end, with lines that fail.
  bool feed_once_all_opened(const std::vector<std::string>& names,
                            const std::string& content) const {
    std::vector<int> fds(names.size(), -1);
    std::size_t opened = 0;
    const auto poll = [&] {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (fds[i] == -1 && (fds[i] = open_when_read(names[i], steady::now())) >= 0) ++opened;
      }
    };
    const auto in_time = steady::now() + std::chrono::seconds(10);
    for (poll(); opened < names.size() && !run_over && steady::now() < in_time; poll()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool all_at_once = opened == names.size();
    const auto last = steady::now() + std::chrono::seconds(20);
    for (std::size_t done = 0;;) {
      for (int& fd : fds) {
        if (fd < 0) continue;
        send(fd, all_at_once ? content : "late");
        close(fd);
        fd = -2;
        ++done;
      }
      if (done == names.size() || run_over || steady::now() > last) return all_at_once;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      poll();
    }
  }

  // Waits until the file at `path` holds `text`.
  bool wait_for_text(const std::string& path, const std::string& text) const {
    const auto deadline = steady::now() + std::chrono::seconds(10);
    while (read_whole_file(path).find(text) == std::string::npos) {
      if (run_over || steady::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::string dir_;
};

std::string check_lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += line(h_abc, name);
  return text;
}

run_result run_tree(const scratch_dir& scratch, const std::vector<std::string>& args,
                    unsigned most_processes = 0) {
  process_options options;
  options.out_path = scratch.path() + "/stdout";
  options.err_path = scratch.path() + "/stderr";
  options.seconds = 60;
  options.unprivileged = most_processes > 0;
  options.most_processes = most_processes;
  run_result result;
  result.status = run_process(dravik_tree_path(), args, scratch.work(), options);
  result.out = read_whole_file(options.out_path);
  result.err = read_whole_file(options.err_path);
  return result;
}

// Eight lines whose fifos are fed only once all eight are open need eight workers at once, twice:
// first workers that are started for them, then the same workers, idle by then. The first eight
// fail, so that their reports on standard error show them done before the next lines come.
TEST(tree_threads, lines_of_a_check_file_held_open_are_spread_over_the_workers) {
  scratch_dir scratch;
  const std::vector<std::string> first = numbered("q", 8);
  const std::vector<std::string> second = numbered("p", 8);
  scratch.make_fifo("list");
  for (const auto& names : {first, second}) {
    for (const std::string& name : names) scratch.make_fifo(name);
  }
  fifo_feeder feeder(scratch.work());
  bool first_at_once = false;
  bool first_reported = false;
  bool second_at_once = false;
  std::thread writer([&] {
    const int list = feeder.open_when_read("list", steady::now() + std::chrono::seconds(10));
    send(list, check_lines(first));
    first_at_once = feeder.feed_once_all_opened(first, "abd");
    first_reported = feeder.wait_for_text(scratch.path() + "/stderr", "FAILED: q8\n");
    send(list, check_lines(second));
    second_at_once = feeder.feed_once_all_opened(second, "abc");
    if (list >= 0) close(list);
  });
  const run_result r = run_tree(scratch, {"-j", "8", "-c", "list"});
  feeder.run_over = true;
  writer.join();
  EXPECT_TRUE(first_at_once);
  EXPECT_TRUE(first_reported);
  EXPECT_TRUE(second_at_once);
  std::string ok;
  for (const std::string& name : second) ok += "OK: " + name + "\n";
  std::string failures;
  for (const std::string& name : first) failures += failed(name, h_abc, hex_digest("abd"));
  EXPECT_EQ(r.out, ok);
  EXPECT_EQ(r.err, failures + warning("8 lines FAILED"));
  EXPECT_EQ(r.status, 2);
}

// The default -j counts the processors that the process may run on, as nproc does: a run under
// taskset, a cpuset or a batch scheduler's share of the machine starts no more workers than it may
// use. Counted in a child narrowed to the first of this process's processors, then to two.
TEST(tree_threads, the_default_jobs_are_the_processors_the_process_may_run_on) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<int> processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &own)) processors.push_back(cpu);
  }
  for (const std::size_t allowed : {std::size_t{1}, std::size_t{2}}) {
    if (processors.size() < allowed) continue;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      cpu_set_t narrowed;
      CPU_ZERO(&narrowed);
      for (std::size_t i = 0; i < allowed; ++i) CPU_SET(processors[i], &narrowed);
      if (sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) _exit(99);
      _exit(static_cast<int>(std::min(hardware_threads(), 98U)));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(static_cast<std::size_t>(WEXITSTATUS(status)), allowed);
  }
}

// The processes and threads that dravik-tree has before it starts one of its own: its own thread,
// and those of an emulator that runs it. The least limit under which --version runs.
unsigned threads_to_start_with() {
  scratch_dir scratch;
  for (unsigned most = 1; most <= 8; ++most) {
    if (run_tree(scratch, {"--version"}, most).status == 0) return most;
  }
  return 0;
}

// Threads count against a limit of the user's processes, which root is not held to: the runs are
// made as a user of their own. One test for all rows, since the rows share that user.
TEST(tree_threads, a_thread_that_cannot_be_started_ends_the_run_out_of_memory) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts threads of its own";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer starts threads of its own";
#endif
#endif
  if (geteuid() != 0) GTEST_SKIP() << "only root can run it as a user of its own";
  const unsigned base = threads_to_start_with();
  ASSERT_GT(base, 0u) << "dravik-tree --version did not run under any limit up to 8";
  struct limit_case {
    const char* name;
    // Beyond `base`: the ticker of the progress line comes first, then the audit's walk beside
    // the check or the workers.
    unsigned threads;
    std::vector<std::string> args;
  };
  for (const limit_case& c :
       {limit_case{"no thread at all", 0, {"-j", "8", "."}},
        {"no worker", 1, {"-j", "8", "."}},
        {"no walk beside the check", 1, {"-j", "8", "-c", "list", "--audit=d"}}}) {
    scratch_dir scratch;
    scratch.write_file("a", "a");
    scratch.write_file("b", "abc");
    scratch.make_dir("d");
    scratch.write_file("d/new", "n");
    scratch.write_file("list", line(h_a, "a"));
    const run_result r = run_tree(scratch, c.args, base + c.threads);
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "Out of memory!") << c.name;
    EXPECT_EQ(r.status, 4) << c.name;
  }

  // Mid-run: one line is reported, then eight lines need eight workers where three can start.
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  const std::vector<std::string> names = numbered("p", 8);
  scratch.make_fifo("list");
  for (const std::string& name : names) scratch.make_fifo(name);
  fifo_feeder feeder(scratch.work());
  bool reported = false;
  std::thread writer([&] {
    const int list = feeder.open_when_read("list", steady::now() + std::chrono::seconds(10));
    send(list, line(h_a, "test.txt"));
    reported = feeder.wait_for_text(scratch.path() + "/stderr", "FAILED: test.txt\n");
    send(list, check_lines(names));
    feeder.feed_once_all_opened(names, "abc");
    if (list >= 0) close(list);
  });
  const run_result r = run_tree(scratch, {"-j", "8", "-c", "list"}, base + 1 + 3);
  feeder.run_over = true;
  writer.join();
  EXPECT_TRUE(reported);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, failed("test.txt", h_a, h_abc) + "Out of memory!");
  EXPECT_EQ(r.status, 4);
}

}  // namespace
