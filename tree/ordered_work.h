// Jobs done on worker threads and reported strictly in the order in which they were submitted:
// the output cannot depend on the number of workers or on which job finishes first. A fixed window
// of slots bounds what is in flight, so memory does not grow with the number of jobs, and a job
// that takes long holds up the reports after it but not the other workers, which go on until the
// window is full.
//
// A typed wrapper: the jobs live here, in a window of slots, and work_scheduler (compiled once for
// every kind of job) decides which worker does which slot and when each is reported.
#ifndef DRAVIK_ORDERED_WORK_H
#define DRAVIK_ORDERED_WORK_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "work_scheduler.h"

template <typename job>
class ordered_work {
 public:
  // What a worker's jobs have done so far, counted by them as they go: the bytes they have read.
  using progress = work_scheduler::progress;

  // `work` runs on a worker, once for each job, and may touch nothing but the job, the worker's
  // progress and what is its own. `emit` gets each finished job in submission order, and `tick`
  // (if given) runs at least every tick interval and after each run of reports: both hold the
  // writer's part, so they never run at the same time. `weight` is what a job holds in memory: the
  // window closes, too, while the jobs in flight weigh more than the most weight.
  struct functions {
    std::function<void(job&, progress&)> work;
    std::function<void(job&)> emit;
    std::function<void()> tick;
    std::function<std::size_t(const job&)> weight;
  };

  // Up to `most_workers` workers, as many as `processors` where no job waits (see
  // work_scheduler.h).
  ordered_work(unsigned most_workers, unsigned processors, std::size_t window,
               std::size_t most_weight, functions functions,
               std::chrono::milliseconds tick_interval = std::chrono::milliseconds(100))
      : functions_(std::move(functions)),
        jobs_(window),
        scheduler_(
            most_workers, processors, window, most_weight,
            {[this](std::size_t slot, progress& count) { functions_.work(jobs_[slot], count); },
             [this](std::size_t slot) {
               functions_.emit(jobs_[slot]);
               jobs_[slot] = job{};
             },
             functions_.tick},
            tick_interval) {}

  // A worker's batch handed out a job at a time, for a worker that does several at once.
  class feed {
   public:
    // The batch's next job, which is then the worker's alone until it is done; null when none is
    // left.
    job* take() {
      std::size_t slot = 0;
      return batch_.take(slot) ? &jobs_[slot] : nullptr;
    }
    // `done`, taken from this feed, may be reported.
    void done(job& done) { batch_.done(static_cast<std::size_t>(&done - jobs_.data())); }

   private:
    friend class ordered_work;
    feed(work_scheduler::batch_feed& batch, std::vector<job>& jobs) : batch_(batch), jobs_(jobs) {}

    work_scheduler::batch_feed& batch_;
    std::vector<job>& jobs_;
  };

  ordered_work(const ordered_work&) = delete;
  ordered_work& operator=(const ordered_work&) = delete;

  // Waits while the window is full. Only ever called from one thread, as are submit_all, flush
  // and finish.
  void submit(job&& next) {
    add(std::move(next));
    scheduler_.call_if_unseen();
  }

  // The jobs of `jobs` in their order, as submit does each, calling workers once for all of them;
  // `jobs` is left empty.
  void submit_all(std::vector<job>& jobs) {
    for (job& next : jobs) {
      add(std::move(next));
    }
    jobs.clear();
    scheduler_.call_if_unseen();
  }

  // Sets workers to the jobs submitted so far, however few: for a submitter that is about to wait
  // for its own input.
  void flush() { scheduler_.flush(); }

  // Returns once every job submitted has been reported and the threads have ended.
  void finish() { scheduler_.finish(); }

  // Set before the first job: each worker does its batches through `together` instead of the work
  // function, taking the jobs from the feed as it has room for them, up to `most_together` at
  // once, and telling each one done as it ends, in any order. An empty `together` goes back to the
  // work function, a job at a time.
  void work_together(std::function<void(feed&, progress&)> together, std::size_t most_together) {
    if (!together) {
      scheduler_.work_together({}, most_together);
      return;
    }
    scheduler_.work_together(
        [this, together = std::move(together)](work_scheduler::batch_feed& batch, progress& count) {
          feed jobs(batch, jobs_);
          together(jobs, count);
        },
        most_together);
  }

  // A seam for tests, set before the first job: `seam` runs on a worker that has found no job, with
  // the lock held, before it counts itself asleep.
  void when_about_to_sleep(std::function<void()> seam) {
    scheduler_.when_about_to_sleep(std::move(seam));
  }

  // A seam for tests, set before the first job: the clock by which a worker tells how long its
  // batch has taken.
  void when_telling_time(std::function<std::chrono::steady_clock::time_point()> clock) {
    scheduler_.when_telling_time(std::move(clock));
  }

  // What the jobs have counted so far, all workers together; from any thread.
  std::uint64_t counted() const { return scheduler_.counted(); }

 private:
  void add(job&& next) {
    const std::size_t weight = functions_.weight ? functions_.weight(next) : 0;
    jobs_[scheduler_.reserve(weight)] = std::move(next);
    scheduler_.publish();
  }

  const functions functions_;
  std::vector<job> jobs_;
  // Last, so that its threads have ended before the jobs go.
  work_scheduler scheduler_;
};

#endif
