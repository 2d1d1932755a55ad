// Jobs done on worker threads and handed on, finished, to one writer thread strictly in the order
// in which they were submitted: the output cannot depend on the number of workers or on which job
// finishes first. A fixed window of slots bounds what is in flight, so memory does not grow with
// the number of jobs, and a job that takes long holds up the writer but not the other workers,
// which go on until the window is full.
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

#include "report.h"

template <typename job>
class ordered_work {
 public:
  // `work` runs on the workers, each job once, and may touch nothing but the job and what is its
  // own. `emit` runs on the writer thread, in submission order. `tick`, if given, runs on the
  // writer thread too, after each run of emitted jobs and at least every `tick_interval` while it
  // waits. `weight` is what a job holds in memory: the window also closes when the jobs in flight
  // weigh more than `most_weight`.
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
    // A thread that cannot be started is a resource that ran out, like memory.
    try {
      writer_ = std::thread([this] { write(); });
      workers_.reserve(worker_count_);
      for (std::size_t i = 0; i < worker_count_; ++i) {
        workers_.emplace_back([this] { do_work(); });
      }
    } catch (const std::system_error&) {
      report_out_of_memory();
    }
  }

  ~ordered_work() { finish(); }
  ordered_work(const ordered_work&) = delete;
  ordered_work& operator=(const ordered_work&) = delete;

  // Waits while the window is full.
  void submit(job&& next) {
    const std::size_t weight = functions_.weight ? functions_.weight(next) : 0;
    std::unique_lock<std::mutex> lock(mutex_);
    space_.wait(lock, [&] {
      return submitted_ == emitted_ ||
             (submitted_ - emitted_ < slots_.size() && weight_ + weight <= most_weight_);
    });
    slot& s = slots_[submitted_ % slots_.size()];
    s.value = std::move(next);
    s.weight = weight;
    weight_ += weight;
    ++submitted_;
    work_.notify_one();
  }

  // Returns once every job submitted has been emitted and the threads have ended.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closing_) {
        return;
      }
      closing_ = true;
    }
    work_.notify_all();
    done_.notify_one();
    for (std::thread& worker : workers_) {
      worker.join();
    }
    writer_.join();
  }

 private:
  struct slot {
    job value{};
    std::size_t weight = 0;
    bool done = false;
  };

  // Longest run of jobs that a worker takes at once: enough to make the hand-over cheap for tiny
  // files, few enough that the last jobs spread over all workers.
  static constexpr std::size_t most_taken = 16;

  void do_work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return taken_ < submitted_ || closing_; });
      if (taken_ == submitted_) {
        return;
      }
      const std::size_t first = taken_;
      const std::size_t waiting = submitted_ - taken_;
      const std::size_t count =
          std::clamp<std::size_t>(waiting / (2 * worker_count_), 1, most_taken);
      taken_ += count;
      lock.unlock();
      for (std::size_t i = first; i < first + count; ++i) {
        functions_.work(slots_[i % slots_.size()].value);
      }
      lock.lock();
      for (std::size_t i = first; i < first + count; ++i) {
        slots_[i % slots_.size()].done = true;
      }
      if (emitted_ >= first && emitted_ < first + count) {
        done_.notify_one();
      }
    }
  }

  void write() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      std::size_t end = emitted_;
      while (end < submitted_ && slots_[end % slots_.size()].done) {
        ++end;
      }
      if (end > emitted_) {
        const std::size_t first = emitted_;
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
        continue;
      }
      if (closing_ && emitted_ == submitted_) {
        return;
      }
      if (!functions_.tick) {
        done_.wait(lock);
      } else if (done_.wait_for(lock, tick_interval_) == std::cv_status::timeout) {
        lock.unlock();
        functions_.tick();
        lock.lock();
      }
    }
  }

  const functions functions_;
  const std::size_t worker_count_;
  std::vector<slot> slots_;
  const std::size_t most_weight_;
  const std::chrono::milliseconds tick_interval_;

  // Guards the counters below and the `done` flags. A slot's job belongs to the submitter until
  // it is counted in `submitted_`, then to the worker that counts it in `taken_` until it is done,
  // then to the writer until it is counted in `emitted_`.
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::condition_variable space_;
  std::size_t submitted_ = 0;
  std::size_t taken_ = 0;
  std::size_t emitted_ = 0;
  std::size_t weight_ = 0;
  bool closing_ = false;

  std::vector<std::thread> workers_;
  std::thread writer_;
};

#endif
