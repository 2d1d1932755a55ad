// What dravik-tree's progress line tells on a long run: the rate of the last seconds rather than
// since the start, how much of the check files is done, and the file that takes long.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "expected_output.h"
#include "progress_meter.h"
#include "run_dravik.h"
#include "run_process.h"

namespace {

constexpr double mib = 1024.0 * 1024.0;

// A minute at 1 MiB/s, then five seconds at 100 MiB/s: the line shows the speed of now.
TEST(rate_meter, shows_the_rate_of_the_last_seconds) {
  rate_meter meter(5);
  EXPECT_EQ(meter.rate(), 0);
  std::uint64_t bytes = 0;
  double t = 0;
  meter.sample(t, bytes);
  for (; t < 60; t += 0.1) {
    bytes += static_cast<std::uint64_t>(0.1 * mib);
    meter.sample(t + 0.1, bytes);
  }
  EXPECT_NEAR(meter.rate() / mib, 1, 0.05);
  for (const double end = t + 5; t < end; t += 0.1) {
    bytes += static_cast<std::uint64_t>(10 * mib);
    meter.sample(t + 0.1, bytes);
  }
  EXPECT_NEAR(meter.rate() / mib, 100, 2);
  // Samples far apart: the rate spans the last two.
  meter.sample(t + 60, bytes + static_cast<std::uint64_t>(60 * mib));
  EXPECT_NEAR(meter.rate() / mib, 1, 0.05);
}

// A check line names a FIFO whose writer feeds it only once the progress line has named it: the
// file that takes long is named, and the share of the check file done is shown.
TEST(tree_progress, names_the_file_that_takes_long) {
  scratch_dir scratch;
  scratch.make_fifo("slow");
  scratch.write_file("test.txt", "abc");
  scratch.write_file("list", line(h_abc, "test.txt") + line(h_abc, "slow"));
  const std::string err_path = scratch.path() + "/err";
  std::atomic<bool> named{false};
  std::thread writer([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!named && std::chrono::steady_clock::now() < give_up) {
      named = read_whole_file(err_path).find(", reading slow") != std::string::npos;
      if (!named) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Named or not, the run is let end.
    const int fd = open((scratch.work() + "/slow").c_str(), O_WRONLY);
    if (fd >= 0) {
      const ssize_t ignored = write(fd, "abc", 3);
      (void)ignored;
      close(fd);
    }
  });
  process_options options;
  options.out_path = scratch.path() + "/out";
  options.err_path = err_path;
  options.err_terminal = true;
  const int status =
      run_process(dravik_tree_path(), {"-j", "2", "-c", "list"}, scratch.work(), options);
  writer.join();
  EXPECT_TRUE(named);
  EXPECT_EQ(status, 0);
  const std::string err = read_whole_file(err_path);
  EXPECT_NE(err.find("% of the check files, reading slow"), std::string::npos) << err;
  EXPECT_EQ(read_whole_file(options.out_path), "OK: test.txt\nOK: slow\n");
}

}  // namespace
