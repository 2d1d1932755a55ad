// The ordered work queue in-process: reports in submission order whatever finishes first, a
// window that bounds what is in flight, a slow job that holds up the reports but not the other
// workers, the ticks between reports, and how many workers work: jobs that wait for each other get
// workers of their own, jobs that compute no more than there are processors. ThreadSanitizer runs
// these too.
#include "ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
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
using progress = queue::progress;

// Waits until `done` holds; false if it does not within 10 seconds.
template <typename condition>
bool wait_until(condition done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A job that counts its progress between every two looks at the workers: the ticker looks right
// before it ticks, and while `counting` is set each tick waits until the job has counted once.
struct counted_steps {
  std::atomic<bool> counting{false};
  std::atomic<bool> asked{false};

  void tick() {
    if (!counting) return;
    asked = true;
    wait_until([&] { return !asked || !counting; });
  }

  // In the job: counts `steps` times, each when a tick asks; `done` is set before the last answer.
  void count(progress& count, int steps, std::atomic<bool>& done) {
    for (int i = 0; i < steps; ++i) {
      if (!wait_until([&] { return asked.load(); })) break;
      ++count;
      if (i == steps - 1) done = true;
      asked = false;
    }
    done = true;
    counting = false;
  }
};

TEST(ordered_work, reports_in_submission_order_whatever_finishes_first) {
  for (const unsigned workers : {1U, 3U, 8U}) {
    std::size_t next = 0;
    bool all_worked_once = true;
    {
      queue work(workers, workers, 64, 1 << 20,
                 {[](numbered& job, progress&) {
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
    queue work(workers, workers, window, 1 << 20,
               {[&, window = window](numbered& job, progress&) {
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
  queue work(8, 8, 1000, 50,
             {[&](numbered& job, progress&) {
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
  queue work(2, 2, 16, 1 << 20,
             {[](numbered& job, progress&) {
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

// Each job of a round of eight waits until the whole round has begun, and the second round comes
// once the first has been reported: eight workers must take them at once, first started for them,
// then woken from their sleep. With one processor each further worker is started only once those
// there are have been found held at the ticker's looks.
TEST(ordered_work, jobs_that_wait_for_each_other_are_spread_over_the_workers) {
  for (const unsigned processors : {8U, 1U}) {
    std::atomic<std::size_t> begun{0};
    std::atomic<std::size_t> emitted{0};
    std::atomic<bool> waited_in_vain{false};
    queue work(8, processors, 64, 1 << 20,
               {[&](numbered& job, progress&) {
                  ++begun;
                  const std::size_t round_end = (job.index / 8 + 1) * 8;
                  // Once one has waited in vain, the others give up too.
                  if (!wait_until([&] { return begun >= round_end || waited_in_vain; })) {
                    waited_in_vain = true;
                  }
                },
                [&](numbered&) { ++emitted; },
                {},
                {}},
               std::chrono::milliseconds(20));
    for (std::size_t round = 0; round < 2; ++round) {
      for (std::size_t i = round * 8; i < round * 8 + 8; ++i) work.submit({i, 0, 0});
      work.flush();
      EXPECT_TRUE(wait_until([&] { return emitted == round * 8 + 8; }));
    }
    work.finish();
    EXPECT_FALSE(waited_in_vain) << processors << " processors";
  }
}

// A round of eight jobs that wait for each other, and the last job has come before any worker is
// there: each worker started for them must still start the next.
TEST(ordered_work, jobs_that_came_before_the_end_get_workers_of_their_own) {
  std::atomic<std::size_t> begun{0};
  std::atomic<bool> waited_in_vain{false};
  queue work(8, 8, 64, 1 << 20,
             {[&](numbered&, progress&) {
                ++begun;
                if (!wait_until([&] { return begun >= 8 || waited_in_vain; })) {
                  waited_in_vain = true;
                }
              },
              [](numbered&) {},
              {},
              {}});
  for (std::size_t i = 0; i < 8; ++i) work.submit({i, 0, 0});
  work.finish();
  EXPECT_FALSE(waited_in_vain);
}

// The first job waits until the second is done, and many jobs come while it holds the one awake
// worker: the submitter must call another, with nothing else to call one (no ticker, no end).
TEST(ordered_work, many_jobs_behind_a_busy_worker_call_another) {
  std::atomic<bool> first_begun{false};
  std::atomic<bool> second_done{false};
  // Set once the test has stopped waiting, so that the first job waits no longer than it.
  std::atomic<bool> given_up{false};
  queue work(2, 2, 64, 1 << 20,
             {[&](numbered& job, progress&) {
                if (job.index == 0) {
                  first_begun = true;
                  while (!second_done && !given_up) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
                } else if (job.index == 1) {
                  second_done = true;
                }
              },
              [](numbered&) {},
              {},
              {}});
  work.submit({0, 0, 0});
  ASSERT_TRUE(wait_until([&] { return first_begun.load(); }));
  for (std::size_t i = 1; i < 33; ++i) work.submit({i, 0, 0});
  EXPECT_TRUE(wait_until([&] { return second_done.load(); }));
  given_up = true;
  work.finish();
}

// A job submitted while the only worker, having found none, is about to sleep: the submitter
// still counts it awake and calls nobody, so the worker must see the job itself.
TEST(ordered_work, a_job_that_comes_as_the_last_worker_falls_asleep_is_taken) {
  std::atomic<bool> in_seam{false};
  std::atomic<bool> second_submitted{false};
  std::atomic<bool> second_done{false};
  bool seam_used = false;
  queue work(1, 1, 64, 1 << 20,
             {[&](numbered& job, progress&) {
                if (job.index == 1) second_done = true;
              },
              [](numbered&) {},
              {},
              {}});
  work.when_about_to_sleep([&] {
    if (seam_used) return;
    seam_used = true;
    in_seam = true;
    wait_until([&] { return second_submitted.load(); });
  });
  work.submit({0, 0, 0});
  ASSERT_TRUE(wait_until([&] { return in_seam.load(); }));
  work.submit({1, 0, 0});
  second_submitted = true;
  EXPECT_TRUE(wait_until([&] { return second_done.load(); }));
  work.finish();
}

// One processor, and a job that computes, counting its progress between the looks: the jobs behind
// it wait for it rather than get a second worker.
TEST(ordered_work, a_job_that_counts_its_progress_gets_no_second_worker) {
  counted_steps steps;
  std::atomic<bool> first_done{false};
  std::atomic<bool> overtaken{false};
  steps.counting = true;
  queue work(8, 1, 64, 1 << 20,
             {[&](numbered& job, progress& count) {
                if (job.index == 0) {
                  steps.count(count, 5, first_done);
                } else if (!first_done) {
                  overtaken = true;
                }
              },
              [](numbered&) {},
              [&] { steps.tick(); },
              {}},
             std::chrono::milliseconds(20));
  for (std::size_t i = 0; i < 20; ++i) work.submit({i, 0, 0});
  work.flush();
  work.finish();
  EXPECT_TRUE(first_done);
  EXPECT_FALSE(overtaken);
}

// One processor: a second worker is started while the first is held, and sleeps again once no
// worker is held, so that a job that computes again has the one processor to itself.
TEST(ordered_work, a_worker_beyond_the_processors_sleeps_once_none_is_held) {
  counted_steps steps;
  std::atomic<std::size_t> ticks{0};
  std::atomic<std::size_t> emitted{0};
  std::atomic<bool> second_worked{false};
  std::atomic<bool> held_in_vain{false};
  std::atomic<bool> computed{false};
  std::atomic<bool> overtaken{false};
  queue work(2, 1, 64, 1 << 20,
             {[&](numbered& job, progress& count) {
                switch (job.index) {
                  case 0:
                    // Held: it counts nothing until the job behind it has been worked.
                    if (!wait_until([&] { return second_worked.load(); })) held_in_vain = true;
                    return;
                  case 1:
                    second_worked = true;
                    return;
                  case 2:
                    steps.count(count, 3, computed);
                    return;
                  default:
                    if (!computed) overtaken = true;
                }
              },
              [&](numbered&) { ++emitted; },
              [&] {
                ++ticks;
                steps.tick();
              },
              {}},
             std::chrono::milliseconds(20));
  work.submit({0, 0, 0});
  work.submit({1, 0, 0});
  work.flush();
  ASSERT_TRUE(wait_until([&] { return emitted == 2; }));
  // The look before the second tick from now comes after both jobs were done.
  const std::size_t now = ticks;
  ASSERT_TRUE(wait_until([&] { return ticks >= now + 2; }));
  steps.counting = true;
  work.submit({2, 0, 0});
  work.submit({3, 0, 0});
  work.flush();
  work.finish();
  EXPECT_FALSE(held_in_vain);
  EXPECT_TRUE(computed);
  EXPECT_FALSE(overtaken);
}

// Many jobs wait when both workers come free, so each takes a batch of them; the first job of one
// batch waits for the next job of the same batch, counting progress as it waits, as a long read
// does. The ticker finds its worker on the same job at two looks and hands the rest of the batch
// to the other worker: without that, the first job would wait in vain.
TEST(ordered_work, the_rest_of_a_held_workers_batch_goes_to_another) {
  std::atomic<bool> go{false};
  std::atomic<int> at_gate{0};
  std::atomic<bool> second_done{false};
  std::atomic<bool> waited_in_vain{false};
  std::atomic<std::size_t> emitted{0};
  queue work(2, 2, 256, 1 << 20,
             {[&](numbered& job, progress& count) {
                if (job.index < 2) {
                  ++at_gate;
                  if (!wait_until([&] { return go.load(); })) waited_in_vain = true;
                } else if (job.index == 2) {
                  if (!wait_until([&] { return ++count, second_done.load(); })) {
                    waited_in_vain = true;
                  }
                } else if (job.index == 3) {
                  second_done = true;
                }
              },
              [&](numbered&) { ++emitted; },
              [] {},
              {}},
             std::chrono::milliseconds(20));
  work.submit({0, 0, 0});
  work.submit({1, 0, 0});
  work.flush();
  ASSERT_TRUE(wait_until([&] { return at_gate == 2; }));
  for (std::size_t i = 2; i < 130; ++i) work.submit({i, 0, 0});
  go = true;
  // Reported before the last job has come: a worker with nothing left then takes the rest of
  // another's batch by itself.
  EXPECT_TRUE(wait_until([&] { return emitted == 130; }));
  work.finish();
  EXPECT_FALSE(waited_in_vain);
}

// A worker whose batch has taken a millisecond by the clock hands the rest of it to the others. The
// clock is the test's: the first job of a batch of 16 moves it on by exactly a millisecond, and the
// next job waits until the one after it is done, which only another worker can then do; no ticker
// looks, and no end comes, that would take the rest otherwise. With the clock standing still the
// batch is kept whole, by the one worker that took it.
TEST(ordered_work, a_batch_that_took_a_millisecond_hands_back_its_rest) {
  for (const bool clock_moves : {true, false}) {
    std::atomic<std::int64_t> microseconds{0};
    std::atomic<bool> third_done{false};
    std::atomic<bool> waited_in_vain{false};
    std::atomic<std::size_t> emitted{0};
    std::vector<std::thread::id> worked_on(64);
    queue work(2, 2, 256, 1 << 20,
               {[&](numbered& job, progress&) {
                  worked_on[job.index] = std::this_thread::get_id();
                  if (!clock_moves) return;
                  if (job.index == 0) {
                    microseconds += 1000;
                  } else if (job.index == 1) {
                    if (!wait_until([&] { return third_done.load(); })) waited_in_vain = true;
                  } else if (job.index == 2) {
                    third_done = true;
                  }
                },
                [&](numbered&) { ++emitted; },
                {},
                {}});
    work.when_telling_time([&] {
      return std::chrono::steady_clock::time_point(std::chrono::microseconds(microseconds.load()));
    });
    // All at once, so that the first worker, started only once they are all there, takes 16.
    std::vector<numbered> jobs;
    for (std::size_t i = 0; i < 64; ++i) jobs.push_back({i, 0, 0});
    work.submit_all(jobs);
    EXPECT_TRUE(wait_until([&] { return emitted == 64; })) << clock_moves;
    work.finish();
    EXPECT_FALSE(waited_in_vain);
    if (!clock_moves) {
      for (std::size_t i = 1; i < 16; ++i) EXPECT_EQ(worked_on[i], worked_on[0]) << i;
    }
  }
}

// Workers that do several jobs at once: a worker holds up to four jobs of its batch and ends them
// in a random order of its own; the reports still come in submission order, each job worked once.
TEST(ordered_work, jobs_done_together_are_reported_in_submission_order) {
  for (const unsigned workers : {1U, 3U, 8U}) {
    std::size_t next = 0;
    bool all_worked_once = true;
    {
      queue work(workers, workers, 64, 1 << 20,
                 {[](numbered&, progress&) { ADD_FAILURE() << "worked alone"; },
                  [&](numbered& job) {
                    EXPECT_EQ(job.index, next);
                    all_worked_once = all_worked_once && job.worked == 1;
                    ++next;
                  },
                  {},
                  {}});
      work.work_together(
          [](queue::feed& jobs, progress&) {
            std::mt19937 rng(7);
            std::vector<numbered*> held;
            for (;;) {
              while (held.size() < 4) {
                numbered* job = jobs.take();
                if (job == nullptr) break;
                held.push_back(job);
              }
              if (held.empty()) return;
              const std::size_t ends = rng() % held.size();
              volatile int sink = 0;
              for (int i = 0; i < held[ends]->spin; ++i) sink = sink + i;
              ++held[ends]->worked;
              jobs.done(*held[ends]);
              held.erase(held.begin() + static_cast<std::ptrdiff_t>(ends));
            }
          },
          4);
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

// A worker that holds jobs 0 to 3 of its batch of 16 hands back the rest once the first has taken
// a millisecond by the test's clock; job 1 then waits until job 4 is done, which only another
// worker can do. The jobs it holds are not handed back with the rest (each is worked once), and
// the rest is taken four that follow each other at a time, each four by one worker's one call.
TEST(ordered_work, jobs_held_together_stay_with_their_worker_when_the_rest_is_handed_back) {
  std::atomic<std::int64_t> microseconds{0};
  std::atomic<bool> fourth_done{false};
  std::atomic<bool> waited_in_vain{false};
  std::atomic<std::size_t> emitted{0};
  std::atomic<int> calls{0};
  std::vector<int> call_of(64, -1);
  std::vector<std::atomic<int>> worked(64);
  queue work(2, 2, 256, 1 << 20,
             {[](numbered&, progress&) { ADD_FAILURE() << "worked alone"; },
              [&](numbered&) { ++emitted; },
              {},
              {}});
  work.work_together(
      [&](queue::feed& jobs, progress&) {
        const int call = calls++;
        std::vector<numbered*> held;
        for (;;) {
          while (held.size() < 4) {
            numbered* job = jobs.take();
            if (job == nullptr) break;
            call_of[job->index] = call;
            held.push_back(job);
          }
          if (held.empty()) return;
          numbered& job = *held.front();
          held.erase(held.begin());
          ++worked[job.index];
          if (job.index == 0) {
            microseconds += 1000;
          } else if (job.index == 1) {
            if (!wait_until([&] { return fourth_done.load(); })) waited_in_vain = true;
          } else if (job.index == 4) {
            fourth_done = true;
          }
          jobs.done(job);
        }
      },
      4);
  work.when_telling_time([&] {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(microseconds.load()));
  });
  std::vector<numbered> jobs;
  for (std::size_t i = 0; i < 64; ++i) jobs.push_back({i, 0, 0});
  work.submit_all(jobs);
  EXPECT_TRUE(wait_until([&] { return emitted == 64; }));
  work.finish();
  EXPECT_FALSE(waited_in_vain);
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(worked[i], 1) << i;
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(call_of[i], call_of[0]) << i;
  for (std::size_t i = 4; i < 16; ++i) {
    EXPECT_NE(call_of[i], call_of[0]) << i;
    EXPECT_EQ(call_of[i], call_of[i - i % 4]) << i;
  }
}

}  // namespace
