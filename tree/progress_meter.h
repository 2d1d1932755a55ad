// What the progress line tells besides the counts: the rate over the last few seconds, and which
// file, if any, has been read for long.
#ifndef DRAVIK_PROGRESS_METER_H
#define DRAVIK_PROGRESS_METER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "progress_draw.h"

// The rate of the bytes read over the last `window` seconds, from samples taken as the run goes:
// after a slow start, the line shows how fast the run goes now.
class rate_meter {
 public:
  explicit rate_meter(double window_seconds = 5) : window_(window_seconds) {}

  // Bytes read in all by `seconds` into the run; samples come in time order.
  void sample(double seconds, std::uint64_t bytes);
  // Bytes a second between the oldest sample of the window and the newest; 0 before two.
  double rate() const;

 private:
  const double window_;
  std::deque<std::pair<double, std::uint64_t>> samples_;
};

// The file that each worker reads now and since when, so that the writer can name one that takes
// long. Workers and the writer touch it at once; a path named is that of a job not yet reported,
// which the writer alone could release.
class busy_files {
 public:
  using clock = std::chrono::steady_clock;
  // What tells the time: the clock's, or a test's.
  using now_function = clock::time_point (*)();

  explicit busy_files(unsigned workers, now_function now = clock::now);

  // On a worker: its job on the file at `path` begins, and ends.
  void begin(const std::string& path);
  void end();

  // On the writer: the path of the file read longest, if it has been read since before `before`;
  // empty otherwise.
  std::string longest(clock::time_point before) const;

 private:
  struct slot {
    mutable std::mutex lock;
    const std::string* path = nullptr;
    clock::time_point since;
  };

  slot& mine();

  const now_function now_;
  // Which run's table this is, for the threads that keep their slot's index.
  const std::uint64_t id_;
  std::vector<slot> slots_;
  std::mutex assigning_;
  unsigned assigned_ = 0;
};

// The progress line of a run, on a terminal only and without -q: what the writer draws between
// reports, at most once an interval, and what the workers tell it of the files they read.
class progress_line {
 public:
  using clock = std::chrono::steady_clock;
  using now_function = busy_files::now_function;
  using draw_function = void (*)(const progress_state&);
  static constexpr std::chrono::milliseconds interval{100};

  // A test gives its own clock, and takes the frames that would be drawn.
  progress_line(bool shown, unsigned workers, now_function now = clock::now,
                draw_function draw = report_progress);

  bool shown() const { return shown_; }

  // On a worker, around each job on the file at `path`.
  void begin(const std::string& path) {
    if (shown_) busy_.begin(path);
  }
  void end() {
    if (shown_) busy_.end();
  }

  // On the writer: draws the line when the interval has passed since the last. `percent` is how
  // much of the check files is done, -1 where unknown.
  void tick(std::uint64_t files, std::uint64_t bytes, int percent = -1);

 private:
  const bool shown_;
  const now_function now_;
  const draw_function draw_;
  const clock::time_point started_;
  clock::time_point last_;
  rate_meter rate_;
  busy_files busy_;
};

#endif
