// The ordered work queue in-process: reports in submission order whatever finishes first, a
// window that bounds what is in flight, a slow job that holds up the reports but not the other
// workers, and the ticks between reports. ThreadSanitizer runs these too.
#include "ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct numbered {
  std::size_t index = 0;
  int spin = 0;
  int worked = 0;
};

using queue = ordered_work<numbered>;

TEST(ordered_work, reports_in_submission_order_whatever_finishes_first) {
  for (const unsigned workers : {1U, 3U, 8U}) {
    std::size_t next = 0;
    bool all_worked_once = true;
    {
      queue work(workers, 64, 1 << 20,
                 {[](numbered& job) {
                    // Uneven work, so that later jobs often finish first.
                    volatile int sink = 0;
                    for (int i = 0; i < job.spin; ++i) sink = sink + i;
                    ++job.worked;
                  },
                  [&](numbered& job) {
                    EXPECT_EQ(job.index, next);
                    all_worked_once = all_worked_once && job.worked == 1;
                    ++next;
                  },
                  {},
                  {}});
      std::mt19937 rng(workers);
      for (std::size_t i = 0; i < 5000; ++i) {
        work.submit({i, static_cast<int>(rng() % 20000), 0});
      }
      work.finish();
    }
    EXPECT_EQ(next, 5000u) << workers << " workers";
    EXPECT_TRUE(all_worked_once);
  }
}

// The first job waits until every other job of the window has been worked: were the workers held
// up behind it, it would wait in vain. No job beyond the window starts meanwhile.
// Also with a window smaller than the jobs that may wait for a busy worker: the submitter that
// waits for room must not leave them waiting behind the slow one.
TEST(ordered_work, a_slow_job_holds_up_the_reports_but_not_the_other_workers) {
  for (const auto& [workers, window] : {std::pair<unsigned, std::size_t>{4, 32}, {2, 4}}) {
    std::atomic<std::size_t> others_worked{0};
    std::atomic<bool> first_done{false};
    std::atomic<bool> waited_in_vain{false};
    std::atomic<bool> beyond_window_early{false};
    std::size_t emitted = 0;
    queue work(workers, window, 1 << 20,
               {[&, window = window](numbered& job) {
                  if (job.index == 0) {
                    const auto give_up =
                        std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (others_worked < window - 1) {
                      if (std::chrono::steady_clock::now() > give_up) {
                        waited_in_vain = true;
                        break;
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    first_done = true;
                    return;
                  }
                  if (job.index >= window && !first_done) beyond_window_early = true;
                  ++others_worked;
                },
                [&](numbered& job) {
                  EXPECT_EQ(job.index, emitted);
                  // Nothing is reported before the slow job.
                  EXPECT_TRUE(first_done);
                  ++emitted;
                },
                {},
                {}});
    for (std::size_t i = 0; i < 200; ++i) {
      work.submit({i, 0, 0});
      // Lets a worker take the slow job and the others fall asleep before the rest arrive.
      if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    work.finish();
    EXPECT_FALSE(waited_in_vain) << workers << " workers, window " << window;
    EXPECT_FALSE(beyond_window_early);
    EXPECT_EQ(emitted, 200u);
  }
}

// Each job weighs 10: with a most weight of 50, at most five are in flight, whatever the window.
TEST(ordered_work, weight_closes_the_window) {
  std::atomic<std::size_t> emitted{0};
  std::atomic<bool> too_many{false};
  queue work(8, 1000, 50,
             {[&](numbered& job) {
                if (job.index >= emitted + 5) too_many = true;
                std::this_thread::sleep_for(std::chrono::microseconds(job.spin));
              },
              [&](numbered&) { ++emitted; },
              {},
              [](const numbered&) -> std::size_t { return 10; }});
  for (std::size_t i = 0; i < 300; ++i) work.submit({i, static_cast<int>(i % 7) * 50, 0});
  work.finish();
  EXPECT_FALSE(too_many);
  EXPECT_EQ(emitted, 300u);
}

// Ticks come while a slow job holds up the reports, and never while a report is being made.
TEST(ordered_work, ticks_between_reports_while_a_job_is_slow) {
  int ticks = 0;
  std::atomic<bool> emitting{false};
  std::atomic<bool> overlapped{false};
  queue work(2, 16, 1 << 20,
             {[](numbered& job) {
                if (job.index == 1) std::this_thread::sleep_for(std::chrono::milliseconds(400));
              },
              [&](numbered&) {
                if (emitting.exchange(true)) overlapped = true;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                emitting = false;
              },
              [&] {
                if (emitting) overlapped = true;
                ++ticks;
              },
              {}},
             std::chrono::milliseconds(20));
  for (std::size_t i = 0; i < 50; ++i) work.submit({i, 0, 0});
  work.finish();
  EXPECT_GE(ticks, 5);
  EXPECT_FALSE(overlapped);
}

}  // namespace
