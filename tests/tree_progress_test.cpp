// What dravik-tree's progress line tells on a long run: the rate of the last seconds rather than
// since the start, how much of the check files is done, and the file that takes long.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// The time that the meter reads, moved by the test, and the frames that it draws.
progress_line::clock::time_point test_time;
progress_line::clock::time_point test_now() {
  return test_time;
}
std::vector<progress_state> frames_drawn;
void take_frame(const progress_state& state) {
  frames_drawn.push_back(state);
}

// A file is named once it has been read for more than a second, not in the frames before, and
// no longer once its job has ended.
TEST(progress_line, names_a_file_read_for_more_than_a_second) {
  using std::chrono::milliseconds;
  test_time = progress_line::clock::time_point() + std::chrono::hours(1);
  frames_drawn.clear();
  progress_line meter(true, 1, test_now, take_frame);
  const std::string path = "big";
  meter.begin(path);
  for (int tenths = 1; tenths <= 15; ++tenths) {
    test_time += milliseconds(100);
    meter.tick(0, 0);
  }
  meter.end();
  test_time += milliseconds(100);
  meter.tick(0, 0);
  ASSERT_EQ(frames_drawn.size(), 16u);
  for (std::size_t frame = 0; frame < 9; ++frame) {
    EXPECT_EQ(frames_drawn[frame].slow_path, "") << "at 0." << frame + 1 << " s";
  }
  for (std::size_t frame = 10; frame < 15; ++frame) {
    EXPECT_EQ(frames_drawn[frame].slow_path, path) << "frame " << frame;
  }
  EXPECT_EQ(frames_drawn.back().slow_path, "");
}

// What the line shows while a check line's file takes long, on a terminal of some width.
struct slow_file_case {
  const char* name;
  // The check line's path, to a FIFO.
  std::string path;
  // 0: a terminal that tells no width, taken for 80 columns.
  unsigned short columns;
  // Whether the path is cut, to end the line at the terminal's last column but one.
  bool cut;
  // Whether another check file, of one line, is checked before the one that names the FIFO: the
  // share done counts its bytes too.
  bool after_another;
};

void PrintTo(const slow_file_case& c, std::ostream* os) {
  *os << c.name;
}

class slow_file : public ::testing::TestWithParam<slow_file_case> {};

const std::string long_directory(70, 'd');

// A check line names a FIFO whose writer feeds it only once the progress line has named it: the
// file that takes long is named, shortened from its start to fit the terminal's width, and the
// share of the check files done is that of their lines reported.
TEST_P(slow_file, is_named_within_the_width_of_the_terminal) {
  const slow_file_case& c = GetParam();
  scratch_dir scratch;
  if (c.path.find('/') != std::string::npos) {
    scratch.make_dir(c.path.substr(0, c.path.rfind('/')));
  }
  scratch.make_fifo(c.path);
  scratch.write_file("test.txt", "abc");
  const std::string first = line(h_abc, "test.txt");
  const std::string list = first + line(h_abc, c.path);
  scratch.write_file("list", list);
  const std::string earlier = c.after_another ? first : "";
  if (c.after_another) scratch.write_file("earlier", earlier);
  const std::string err_path = scratch.path() + "/err";
  const std::string shown = ", reading " + (c.cut ? std::string("...") : c.path);
  std::atomic<bool> named{false};
  std::thread writer([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!named && std::chrono::steady_clock::now() < give_up) {
      named = read_whole_file(err_path).find(shown) != std::string::npos;
      if (!named) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Named or not, the run is let end.
    const int fd = open((scratch.work() + "/" + c.path).c_str(), O_WRONLY);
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
  options.terminal_columns = c.columns;
  std::vector<std::string> arguments = {"-j", "2", "-c"};
  if (c.after_another) arguments.push_back("earlier");
  arguments.push_back("list");
  const int status = run_process(dravik_tree_path(), arguments, scratch.work(), options);
  writer.join();
  EXPECT_TRUE(named);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(
      read_whole_file(options.out_path),
      std::string(c.after_another ? "OK: test.txt\n" : "") + "OK: test.txt\nOK: " + c.path + "\n");
  // Every line drawn leaves the terminal's last column free.
  const std::string err = read_whole_file(err_path);
  const std::size_t room = (c.columns > 0 ? c.columns : 80) - 1;
  std::size_t frames = 0;
  for (std::size_t at = err.find('\r'); at != std::string::npos; at = err.find('\r', at + 1)) {
    const std::size_t end = err.find('\r', at + 1);
    std::string frame = err.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    frame.erase(frame.find_last_not_of(' ') + 1);
    if (frame.find(", reading ") != std::string::npos) {
      ++frames;
      EXPECT_LE(frame.size(), room) << frame;
      const std::string percent =
          ", " +
          std::to_string((earlier.size() + first.size()) * 100 / (earlier.size() + list.size())) +
          "% of the check files";
      const std::size_t reading = frame.find(", reading ");
      EXPECT_EQ(frame.substr(reading - percent.size(), percent.size()), percent) << frame;
      EXPECT_NE(frame.find(shown), std::string::npos) << frame;
      EXPECT_EQ(frame.substr(frame.size() - 4), "slow") << frame;
      if (c.cut) {
        EXPECT_EQ(frame.size(), room) << frame;
      }
    }
  }
  EXPECT_GT(frames, 0u) << err;
}

INSTANTIATE_TEST_SUITE_P(
    tree_progress, slow_file,
    ::testing::Values(slow_file_case{"a_short_path_whole", "slow", 0, false, false},
                      // What comes before the path takes some 57 columns.
                      slow_file_case{"a_long_path_cut_to_80_columns_where_none_is_told",
                                     long_directory + "/slow", 0, true, false},
                      slow_file_case{"a_long_path_cut_to_the_terminal_s_width",
                                     long_directory + "/slow", 110, true, false},
                      slow_file_case{"a_long_path_whole_on_a_wide_terminal",
                                     long_directory + "/slow", 160, false, false},
                      slow_file_case{"a_short_path_after_another_check_file", "slow", 0, false,
                                     true}),
    [](const ::testing::TestParamInfo<slow_file_case>& info) {
      return std::string(info.param.name);
    });

// "big": 64 MiB of zeros, sparse, so that it costs no disk.
void make_big_sparse_file(const scratch_dir& scratch) {
  const int fd = open((scratch.work() + "/big").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
  close(fd);
}

// The progress line is drawn on a terminal only, and erased before the run ends.
TEST(tree_progress, shown_on_a_terminal_and_erased_never_when_redirected) {
  scratch_dir scratch;
  // Long enough to digest that the progress line is drawn several times.
  make_big_sparse_file(scratch);
  scratch.write_file("small", "abc");

  const auto run_on_terminal = [&](const std::vector<std::string>& args) {
    process_options options;
    options.out_path = scratch.path() + "/out";
    options.err_path = scratch.path() + "/err";
    options.err_terminal = true;
    const int status = run_process(dravik_tree_path(), args, scratch.work(), options);
    EXPECT_EQ(status, 0);
    return read_whole_file(options.err_path);
  };

  const std::string shown = run_on_terminal({});
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], '\r');
  EXPECT_NE(shown.find(" MiB/s"), std::string::npos) << shown;
  EXPECT_NE(shown.find("0 files, "), std::string::npos) << shown;
  // Erased: the last progress line is overwritten with blanks, and the cursor is back at the
  // start of the line.
  const std::size_t last = shown.rfind('\r', shown.size() - 2);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(shown.substr(last + 1), std::string(shown.size() - last - 2, ' ') + "\r");
  EXPECT_EQ(read_whole_file(scratch.path() + "/out"),
            line(hex_digest(std::string(64 << 20, '\0')), "./big") + line(h_abc, "./small"));

  EXPECT_EQ(run_on_terminal({"-q"}), "");
  const run_result redirected = run_dravik_tree(scratch, {});
  EXPECT_EQ(redirected.err, "");
  EXPECT_EQ(redirected.status, 0);
}

// The frames of the progress line in what a terminal was shown: each is drawn from the start of the
// line, and begins with the count of files.
std::size_t progress_frames(const std::string& shown) {
  std::size_t frames = 0;
  for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
    if (shown[i] == '\r' && shown[i + 1] >= '0' && shown[i + 1] <= '9') ++frames;
  }
  return frames;
}

// However fast the files go by, the line is drawn at most ten times a second, not once a file.
TEST(tree_progress, drawn_at_most_ten_times_a_second) {
  scratch_dir scratch;
  const int files = 3000;
  for (int i = 0; i < files; ++i) scratch.write_file("f" + std::to_string(i), "a");
  process_options options;
  options.out_path = scratch.path() + "/out";
  options.err_path = scratch.path() + "/err";
  options.err_terminal = true;
  const auto start = std::chrono::steady_clock::now();
  // One worker, which reports each file as it finishes it: a line drawn on every report would be
  // drawn once a file.
  const int status = run_process(dravik_tree_path(), {"-j", "1"}, scratch.work(), options);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sorted_lines(read_whole_file(options.out_path)).size(), std::size_t{files});
  // Twice the rate, and some, for a slow or busy machine: a frame for every file is far more.
  const double most = 20 * seconds.count() + 10;
  EXPECT_LE(progress_frames(read_whole_file(options.err_path)), most)
      << "in " << seconds.count() << " s";
}

// With both streams on one terminal, no line lands on the end of the progress line: the line is
// erased first, and every line begins at the left edge.
TEST(tree_progress, erased_before_each_line_when_both_streams_share_the_terminal) {
  scratch_dir scratch;
  // Long enough to digest that the progress line is drawn before its line is written.
  make_big_sparse_file(scratch);
  scratch.write_file("small", "abc");
  process_options options;
  options.err_path = scratch.path() + "/screen";
  options.err_terminal = true;
  options.out_terminal = true;
  EXPECT_EQ(run_process(dravik_tree_path(), {}, scratch.work(), options), 0);

  const std::string screen = read_whole_file(options.err_path);
  const std::size_t first_line = screen.find("==>");
  ASSERT_NE(first_line, std::string::npos) << screen;
  ASSERT_GT(progress_frames(screen.substr(0, first_line)), 0u) << screen;
  std::string lines;
  for (std::size_t at = first_line; at != std::string::npos; at = screen.find("==>", at + 1)) {
    const std::size_t drawn = screen.rfind('\r', at);
    EXPECT_TRUE(screen[at - 1] == '\r' || screen[at - 1] == '\n')
        << "glued to " << screen.substr(drawn + 1, at - drawn - 1);
    lines += screen.substr(at, screen.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(lines, line(hex_digest(std::string(64 << 20, '\0')), "./big") + line(h_abc, "./small"));
}

}  // namespace
