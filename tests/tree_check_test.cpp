// dravik-tree's check of check files that arrive through pipes: each line verified as it comes,
// and a line not held up behind one whose file waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "expected_output.h"
#include "run_dravik.h"
#include "run_process.h"

namespace {

// Lines that arrive through a pipe are verified as they come: the second line is written only
// after the report of the first has appeared.
TEST(tree_check, check_file_on_a_pipe_is_verified_as_lines_arrive) {
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  scratch.make_fifo("pipe");
  const std::string err_path = scratch.path() + "/stderr";
  std::atomic<bool> waited_in_vain{false};
  std::thread writer([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int fd = -1;
    while (fd < 0 && std::chrono::steady_clock::now() < give_up) {
      fd = open((scratch.work() + "/pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd < 0) {
      waited_in_vain = true;
      return;
    }
    const std::string first = line(h_a, "test.txt");
    const std::string second = abc_line;
    ssize_t ignored = write(fd, first.data(), first.size());
    while (read_whole_file(err_path).find("FAILED: test.txt") == std::string::npos) {
      if (std::chrono::steady_clock::now() > give_up) {
        waited_in_vain = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ignored = write(fd, second.data(), second.size());
    (void)ignored;
    close(fd);
  });
  const run_result r = run_dravik_tree(scratch, {"-c", "pipe"});
  writer.join();
  EXPECT_FALSE(waited_in_vain);
  EXPECT_EQ(r.out, ok_test);
  EXPECT_EQ(r.err, failed("test.txt", h_a, h_abc) + tree_warning("1 line FAILED"));
  EXPECT_EQ(r.status, 2);
}

// Opens the fifo at `path` for writing once a reader has it open; -1 if none comes in 10 seconds.
int open_once_read(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0 || std::chrono::steady_clock::now() > give_up) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The first line names a fifo that its writer feeds only after dravik-tree has opened the fifo
// that the second line names: while a worker waits on the first, the second must not wait for it.
TEST(tree_check, a_line_on_a_pipe_is_not_held_up_behind_a_waiting_one) {
  scratch_dir scratch;
  for (const char* name : {"list", "p1", "p2"}) scratch.make_fifo(name);
  const std::string dir = scratch.work() + "/";
  std::atomic<bool> waited_in_vain{false};
  std::thread writer([&] {
    const auto send = [](int fd, const std::string& text) {
      return fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };
    const int list = open_once_read(dir + "list");
    send(list, line(h_abc, "p1"));
    const int p1 = open_once_read(dir + "p1");
    send(list, line(h_abc, "p2"));
    const int p2 = open_once_read(dir + "p2");
    if (p2 < 0) {
      // Let the run end, with bytes that fail the check.
      waited_in_vain = true;
      send(p1, "late");
      close(p1);
      close(list);
      const int late = open((dir + "p2").c_str(), O_WRONLY);
      send(late, "late");
      close(late);
      return;
    }
    send(p2, "abc");
    close(p2);
    send(p1, "abc");
    close(p1);
    close(list);
  });
  const run_result r = run_dravik_tree(scratch, {"-j", "2", "-c", "list"});
  writer.join();
  EXPECT_FALSE(waited_in_vain);
  EXPECT_EQ(r.out, "OK: p1\nOK: p2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
