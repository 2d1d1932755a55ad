// Jobs done on worker threads and reported strictly in the order in which they were submitted:
// the output cannot depend on the number of workers or on which job finishes first. A fixed window
// of slots bounds what is in flight, so memory does not grow with the number of jobs, and a job
// that takes long holds up the reports after it but not the other workers, which go on until the
// window is full.
//
// One thread at a time holds the writer's part and reports the finished jobs at the head of the
// window: the worker that finishes the job there, or the ticker that draws the progress between
// reports. So the reports come from one place, in order, and no thread is woken for each job.
#ifndef DRAVIK_ORDERED_WORK_H
#define DRAVIK_ORDERED_WORK_H

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform.h"
#include "report.h"

template <typename job>
class ordered_work {
 public:
  // `work` runs on a worker, once for each job, and may touch nothing but the job and what is its
  // own. `emit` gets each finished job in submission order, and `tick` (if given) runs at least
  // every tick interval and after each run of reports: both hold the writer's part, so they never
  // run at the same time. `weight` is what a job holds in memory: the window closes, too, while
  // the jobs in flight weigh more than the most weight.
  struct functions {
    std::function<void(job&)> work;
    std::function<void(job&)> emit;
    std::function<void()> tick;
    std::function<std::size_t(const job&)> weight;
  };

  ordered_work(unsigned workers, std::size_t window, std::size_t most_weight, functions functions,
               std::chrono::milliseconds tick_interval = std::chrono::milliseconds(100))
      : functions_(std::move(functions)),
        worker_count_(std::max(workers, 1U)),
        slots_(window),
        most_weight_(most_weight),
        tick_interval_(tick_interval) {
    // Workers are started as jobs come, one when a job finds none free: a run of few files starts
    // few threads, whatever the most.
    workers_.reserve(worker_count_);
    if (functions_.tick) {
      start_thread([this] { keep_ticking(); }, ticker_);
    }
  }

  ~ordered_work() { finish(); }
  ordered_work(const ordered_work&) = delete;
  ordered_work& operator=(const ordered_work&) = delete;

  // Waits while the window is full.
  void submit(job&& next) {
    const std::size_t weight = functions_.weight ? functions_.weight(next) : 0;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto has_room = [&] {
      return submitted_ == emitted_ ||
             (submitted_ - emitted_ < slots_.size() && weight_ + weight <= most_weight_);
    };
    // The jobs left for a busy worker must not wait while the submitter waits for room: a worker
    // held by a slow job would then hold up every other job in the window.
    if (!has_room() && taken_ < submitted_) {
      call_worker();
    }
    space_.wait(lock, has_room);
    slot& s = slots_[submitted_ % slots_.size()];
    s.value = std::move(next);
    s.weight = weight;
    weight_ += weight;
    ++submitted_;
    // A few jobs wait for a busy worker rather than wake another, so that tiny jobs do not cost a
    // wake-up each; but no job waits while every worker sleeps.
    if (idle_ == workers_.size() || submitted_ - taken_ >= wake_at) {
      call_worker();
    }
  }

  // Sets a worker to the jobs submitted so far, however few: for a submitter that is about to wait
  // for its own input.
  void flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (taken_ < submitted_) {
      call_worker();
    }
  }

  // Returns once every job submitted has been reported and the threads have ended.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closing_) {
        return;
      }
      closing_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) {
      worker.join();
    }
    if (ticker_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ticker_stopped_ = true;
      }
      tick_.notify_one();
      ticker_.join();
    }
  }

 private:
  struct slot {
    job value{};
    std::size_t weight = 0;
    bool done = false;
  };

  // Jobs that may wait for a busy worker before an idle one is woken.
  static constexpr std::size_t wake_at = 8;

  // A thread that cannot be started is a resource that ran out, like memory.
  template <typename body>
  static void start_thread(body run, std::thread& thread) {
    try {
      thread = std::thread(std::move(run));
    } catch (const std::system_error&) {
      report_out_of_memory();
    }
  }

  // With the lock held: wakes a free worker, or starts one more while there are fewer than the
  // most.
  void call_worker() {
    if (idle_ > 0) {
      work_.notify_one();
    } else if (workers_.size() < worker_count_) {
      workers_.emplace_back();
      start_thread([this] { do_work(); }, workers_.back());
    }
  }

  // One job at a time, so that no job waits behind a slow one on the same worker; a job is marked
  // done and the next one taken under one holding of the lock.
  void do_work() {
    platform::start_worker();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (taken_ == submitted_ && !closing_) {
        ++idle_;
        work_.wait(lock);
        --idle_;
      }
      if (taken_ == submitted_) {
        lock.unlock();
        platform::stop_worker();
        return;
      }
      slot& s = slots_[taken_++ % slots_.size()];
      lock.unlock();
      functions_.work(s.value);
      lock.lock();
      s.done = true;
      emit_ready(lock);
    }
  }

  // With the lock held: reports the finished jobs at the head of the window, unless another thread
  // holds the writer's part; that one looks again before it lets go.
  void emit_ready(std::unique_lock<std::mutex>& lock) {
    if (writing_) {
      return;
    }
    writing_ = true;
    for (;;) {
      const std::size_t first = emitted_;
      std::size_t end = first;
      while (end < submitted_ && slots_[end % slots_.size()].done) {
        ++end;
      }
      if (end == first) {
        break;
      }
      lock.unlock();
      std::size_t weight = 0;
      for (std::size_t i = first; i < end; ++i) {
        slot& s = slots_[i % slots_.size()];
        functions_.emit(s.value);
        s.value = job{};
        weight += s.weight;
      }
      if (functions_.tick) {
        functions_.tick();
      }
      lock.lock();
      for (std::size_t i = first; i < end; ++i) {
        slots_[i % slots_.size()].done = false;
      }
      emitted_ = end;
      weight_ -= weight;
      space_.notify_one();
    }
    writing_ = false;
  }

  void keep_ticking() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ticker_stopped_) {
      tick_.wait_for(lock, tick_interval_);
      if (ticker_stopped_ || writing_) {
        continue;
      }
      writing_ = true;
      lock.unlock();
      functions_.tick();
      lock.lock();
      writing_ = false;
      emit_ready(lock);
    }
  }

  const functions functions_;
  const std::size_t worker_count_;
  std::vector<slot> slots_;
  const std::size_t most_weight_;
  const std::chrono::milliseconds tick_interval_;

  // Guards everything below but the threads, and the slots' `done` flags. A slot's job belongs to
  // the submitter until it is counted in `submitted_`, then to the worker that counts it in
  // `taken_` until it is done, then to the writer until it is counted in `emitted_`.
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable space_;
  std::condition_variable tick_;
  std::size_t submitted_ = 0;
  std::size_t taken_ = 0;
  std::size_t emitted_ = 0;
  std::size_t weight_ = 0;
  std::size_t idle_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool ticker_stopped_ = false;

  std::vector<std::thread> workers_;
  std::thread ticker_;
};

#endif
