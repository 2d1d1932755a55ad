// Jobs done on worker threads and reported strictly in the order in which they were submitted:
// the output cannot depend on the number of workers or on which job finishes first. A fixed window
// of slots bounds what is in flight, so memory does not grow with the number of jobs, and a job
// that takes long holds up the reports after it but not the other workers, which go on until the
// window is full.
//
// One thread at a time holds the writer's part and reports the finished jobs at the head of the
// window: the worker that finishes the job there, or the ticker that draws the progress between
// reports. So the reports come from one place, in order, and no thread is woken for each job.
//
// One thread submits, and it adds jobs to the window without the lock: it takes the lock only to
// call a worker where none is awake to see the jobs, or too few for the jobs that wait, and to wait
// for room. So a walk that lists tiny files as fast as the workers take them is not held up by
// their turns at the lock, nor by waking them.
//
// Workers take jobs in batches where many wait, so that tiny jobs do not each cost a turn at the
// lock: a batch is a share of the jobs waiting, smaller as fewer wait. A worker whose batch has
// taken over a millisecond hands the rest to the others; at each tick the ticker takes back the
// rest of the batch of a worker that is on the job it was on at the last look; and once the last
// job has come, a worker that has nothing left to take takes the rest of the largest batch. So no
// job waits behind a slow one for long while another worker could take it.
//
// How many workers work: workers are started as jobs arrive, as many as there are processors (or
// the most workers, if fewer). More would only take turns on the processors, and cost the others
// wake-ups and turns at the lock: tiny jobs come faster than any number of workers takes them, so
// "no worker is free" says nothing. What does say that another worker would help is a worker that
// waits instead of computing, on a FIFO whose writer has not come or a slow network disk. At each
// tick the ticker looks at the workers: one that still holds the job it held at the last look, and
// whose job has counted no progress since (a digest counts the bytes it reads), is held, and one
// more worker may work for each held one, up to the most workers. So the most workers is how many
// jobs may be in progress at once where jobs wait, while where they compute no more work than
// there are processors. A worker beyond that number sleeps once its job is done, until a held one
// makes room for it again.
#ifndef DRAVIK_ORDERED_WORK_H
#define DRAVIK_ORDERED_WORK_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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
  // What a worker's jobs have done so far, counted by them as they go: the bytes they have read.
  using progress = std::atomic<std::uint64_t>;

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

  // Up to `most_workers` workers, as many as `processors` where no job waits (see above).
  ordered_work(unsigned most_workers, unsigned processors, std::size_t window,
               std::size_t most_weight, functions functions,
               std::chrono::milliseconds tick_interval = std::chrono::milliseconds(100))
      : functions_(std::move(functions)),
        most_workers_(std::max(most_workers, 1U)),
        processors_(std::clamp<std::size_t>(processors, 1, most_workers_)),
        slots_(window),
        most_weight_(most_weight),
        tick_interval_(tick_interval),
        working_limit_(processors_),
        workers_(most_workers_) {
    // Without a tick to draw, the ticker runs only to look for held workers.
    if (functions_.tick || most_workers_ > processors_) {
      start_thread(ticker_, [this] { keep_ticking(); });
    }
  }

  ~ordered_work() { finish(); }
  ordered_work(const ordered_work&) = delete;
  ordered_work& operator=(const ordered_work&) = delete;

  // Waits while the window is full. Only ever called from one thread, as are submit_all, flush
  // and finish.
  void submit(job&& next) {
    add(std::move(next));
    call_if_unseen();
  }

  // The jobs of `jobs` in their order, as submit does each, calling workers once for all of them;
  // `jobs` is left empty.
  void submit_all(std::vector<job>& jobs) {
    for (job& next : jobs) {
      add(std::move(next));
    }
    jobs.clear();
    call_if_unseen();
  }

  // Sets workers to the jobs submitted so far, however few: for a submitter that is about to wait
  // for its own input.
  void flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    call_workers(waiting());
  }

  // Returns once every job submitted has been reported and the threads have ended.
  void finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closing_) {
      return;
    }
    closing_ = true;
    // No job comes after these: none waits for a busy worker.
    call_workers(waiting());
    if (ending()) {
      work_.notify_all();
    }
    // The ticker may start workers until the last one has ended.
    for (std::size_t i = 0; i < started_; ++i) {
      std::thread& worker = workers_[i].thread;
      lock.unlock();
      worker.join();
      lock.lock();
    }
    if (ticker_.joinable()) {
      ticker_stopped_ = true;
      lock.unlock();
      tick_.notify_one();
      ticker_.join();
    }
  }

  // A seam for tests, set before the first job: `seam` runs on a worker that has found no job, with
  // the lock held, before it counts itself asleep.
  void when_about_to_sleep(std::function<void()> seam) { about_to_sleep_ = std::move(seam); }

  // A seam for tests, set before the first job: the clock by which a worker tells how long its
  // batch has taken.
  void when_telling_time(std::function<std::chrono::steady_clock::time_point()> clock) {
    clock_ = std::move(clock);
  }

  // What the jobs have counted so far, all workers together; from any thread.
  std::uint64_t counted() const {
    std::uint64_t sum = 0;
    for (const worker& w : workers_) {
      sum += w.count.load(std::memory_order_relaxed);
    }
    return sum;
  }

 private:
  struct slot {
    job value{};
    std::size_t weight = 0;
    // Set by the worker once the job is done, cleared by the writer once it is reported.
    std::atomic<bool> done{false};
  };

  static constexpr std::size_t no_job = static_cast<std::size_t>(-1);

  // On a cache line of its own: its progress changes with every block that its job reads.
  struct alignas(64) worker {
    std::thread thread;
    progress count{0};
    // The job it works on, for the ticker's looks.
    std::atomic<std::size_t> holds{no_job};
    // Its batch: the next job it would take, and the end, which only it sets, with the lock held.
    // Another thread takes the rest of the batch, with the lock held, by moving `next` to the end.
    std::atomic<std::size_t> next{0};
    std::size_t end = 0;
    // Guarded by the mutex: what the ticker saw at its last look.
    std::size_t looked_at_job = no_job;
    std::uint64_t looked_at_count = 0;
  };

  // Jobs that may wait for each busy worker before another is called.
  static constexpr std::size_t wake_at = 8;
  // The most jobs in one batch, and how long a batch may take before its worker hands the rest of
  // it to the others.
  static constexpr std::size_t most_batch = 16;
  static constexpr std::chrono::microseconds hand_back_after{1000};

  std::chrono::steady_clock::time_point now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
  }

  // A thread that cannot be started is a resource that ran out, like memory, whenever it is
  // started: the run ends, with what was reported so far.
  template <typename body>
  static void start_thread(std::thread& thread, body&& run) {
    try {
      thread = std::thread(std::forward<body>(run));
    } catch (const std::system_error&) {
      report_out_of_memory();
    }
  }

  // On the submitter's thread: waits while the window is full, then adds `next`. The slots from
  // `submitted_` up to a window past `emitted_` are the submitter's own, so it fills them without
  // the lock; a worker sees a job once `submitted_` counts it.
  void add(job&& next) {
    const std::size_t weight = functions_.weight ? functions_.weight(next) : 0;
    const std::size_t at = submitted_.load(std::memory_order_relaxed);
    const auto has_room = [&] {
      const std::size_t emitted = emitted_.load(std::memory_order_acquire);
      return at == emitted || (at - emitted < slots_.size() && weight_ + weight <= most_weight_);
    };
    if (!has_room()) {
      std::unique_lock<std::mutex> lock(mutex_);
      // The jobs left for a busy worker must not wait while the submitter waits for room: a
      // worker held by a slow job would then hold up every other job in the window.
      call_workers(waiting());
      space_.wait(lock, has_room);
    }
    slot& s = slots_[at % slots_.size()];
    s.value = std::move(next);
    s.weight = weight;
    weight_ += weight;
    submitted_.store(at + 1);
  }

  // On the submitter's thread, after adding jobs: calls a worker where none is awake to take them,
  // and another where more than a few jobs wait for each awake one, so that tiny jobs do not cost
  // a wake-up each. A worker going to sleep looks at the jobs once it counts as asleep, and the
  // submitter at the workers once it has counted its jobs, so that one of the two sees the other.
  void call_if_unseen() {
    // Asleep first: a worker started after that look counts as awake, and it too looks at the
    // jobs before it sleeps.
    const std::size_t asleep = idle_;
    const std::size_t awake = started_ - asleep;
    const std::size_t waiting_now = submitted_ - taken_;
    if (awake == 0 || (waiting_now >= wake_at * awake && awake < working_limit_)) {
      std::lock_guard<std::mutex> lock(mutex_);
      call_workers(1);
    }
  }

  // Jobs waiting that no awake worker is there to take: a worker going to sleep takes them itself.
  bool unseen() const { return submitted_ > taken_ && idle_ == started_; }

  std::size_t waiting() const { return submitted_ - taken_ + handed_back_.size(); }
  bool ending() const { return closing_ && waiting() == 0; }
  // Whether a batch has jobs left that another worker could take.
  bool any_rest() const {
    for (std::size_t i = 0; i < started_; ++i) {
      if (workers_[i].next.load() < workers_[i].end) {
        return true;
      }
    }
    return false;
  }
  // Ending, and no batch has jobs left that another worker could take.
  bool finished() const { return ending() && !any_rest(); }
  // Once the last job has come: a worker with nothing left to take may take the rest of a batch.
  bool may_take_rest() const { return closing_ && busy_ < working_limit_ && any_rest(); }

  // With the lock held: wakes sleeping workers, or starts new ones, for up to `most` of the jobs
  // that wait, leaving out those that an awake worker is about to take, and as far as the workers
  // that work may grow in number.
  void call_workers(std::size_t most) {
    const std::size_t coming = started_ - idle_ - busy_;
    const std::size_t room = working_limit_ > busy_ ? working_limit_ - busy_ : 0;
    const std::size_t wanted = std::min(waiting(), room);
    std::size_t calls = wanted > coming ? std::min(wanted - coming, most) : 0;
    for (; calls > 0 && idle_ > 0; --calls) {
      --idle_;
      ++calls_;
      work_.notify_one();
    }
    // One thread started at a time: starting one takes longer than many tiny jobs, so the new
    // worker starts the next as it takes its first batch, while this thread goes on with its own.
    if (calls > 0 && started_ < most_workers_) {
      worker& w = workers_[started_++];
      start_thread(w.thread, [this, &w] { do_work(w); });
    }
  }

  // With the lock held: takes the rest of the batch of `from`, if any, to be handed to other
  // workers; true if there was a rest.
  bool take_back(worker& from) {
    const std::size_t rest = from.next.exchange(from.end);
    for (std::size_t i = rest; i < from.end; ++i) {
      handed_back_.push_back(i);
    }
    return rest < from.end;
  }

  // With the lock held: for a worker that has nothing left to take, the rest of the batch of the
  // worker with the most left.
  bool take_back_largest_rest() {
    worker* largest = nullptr;
    std::size_t most_left = 0;
    for (std::size_t i = 0; i < started_; ++i) {
      worker& w = workers_[i];
      const std::size_t next = w.next.load();
      if (next < w.end && w.end - next > most_left) {
        largest = &w;
        most_left = w.end - next;
      }
    }
    return largest != nullptr && take_back(*largest);
  }

  // With the lock held: the next batch for `self`, a share of the jobs waiting, or one job handed
  // back. False when there is none.
  bool take_batch(worker& self) {
    if (!handed_back_.empty()) {
      const std::size_t first = handed_back_.front();
      handed_back_.pop_front();
      self.end = first + 1;
      self.next.store(first);
      return true;
    }
    const std::size_t waiting_here = submitted_.load(std::memory_order_acquire) - taken_;
    if (waiting_here == 0) {
      return false;
    }
    const std::size_t share = waiting_here / (2 * working_limit_);
    const std::size_t take = std::clamp<std::size_t>(share, 1, most_batch);
    self.end = taken_ + take;
    self.next.store(taken_);
    taken_ += take;
    return true;
  }

  // A batch at a time; each job of it is taken by the worker as it comes to it, so that the rest
  // can be taken back meanwhile. A job is marked done without the lock; the reports are made when
  // the batch ends, under one holding of the lock with the taking of the next.
  void do_work(worker& self) {
    platform::start_worker();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      bool taken = false;
      for (;;) {
        if (busy_ < working_limit_ &&
            (take_batch(self) || (closing_ && take_back_largest_rest() && take_batch(self)))) {
          taken = true;
          break;
        }
        // A worker held with jobs left in its batch may yet need another to take them.
        if (finished()) {
          break;
        }
        if (about_to_sleep_) {
          about_to_sleep_();
        }
        ++idle_;
        work_.wait(lock,
                   [this] { return calls_ > 0 || finished() || may_take_rest() || unseen(); });
        if (calls_ > 0) {
          --calls_;
        } else {
          --idle_;
        }
      }
      if (!taken) {
        lock.unlock();
        platform::stop_worker();
        return;
      }
      ++busy_;
      // Once the last job has come, the workers that sleep with nothing left to take may take part
      // of this batch, or end.
      if (closing_) {
        work_.notify_all();
      }
      if (waiting() > 0) {
        call_workers(waiting());
      }
      lock.unlock();
      const auto batch_began = now();
      for (std::size_t i = self.next++; i < self.end; i = self.next++) {
        slot& s = slots_[i % slots_.size()];
        self.holds.store(i, std::memory_order_relaxed);
        functions_.work(s.value, self.count);
        s.done.store(true, std::memory_order_release);
        if (self.next.load() < self.end && now() - batch_began >= hand_back_after) {
          lock.lock();
          take_back(self);
          call_workers(waiting());
          lock.unlock();
        }
      }
      lock.lock();
      --busy_;
      self.holds.store(no_job, std::memory_order_relaxed);
      if (finished()) {
        work_.notify_all();
      }
      emit_ready(lock);
    }
  }

  // With the lock held, at each tick: counts the held workers and lets as many more work, and
  // calls workers for the jobs that wait, so that none waits longer than a tick behind a busy one.
  void look_at_workers() {
    std::size_t held = 0;
    for (std::size_t i = 0; i < started_; ++i) {
      worker& w = workers_[i];
      const std::uint64_t count = w.count.load(std::memory_order_relaxed);
      const std::size_t holds = w.holds.load(std::memory_order_relaxed);
      if (holds != no_job && holds == w.looked_at_job) {
        // The jobs behind a long one in its batch go to other workers.
        take_back(w);
        if (count == w.looked_at_count) {
          ++held;
        }
      }
      w.looked_at_job = holds;
      w.looked_at_count = count;
    }
    working_limit_ = std::min(most_workers_, processors_ + held);
    call_workers(waiting());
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
      while (end < submitted_ && slots_[end % slots_.size()].done.load(std::memory_order_acquire)) {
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
        slots_[i % slots_.size()].done.store(false, std::memory_order_relaxed);
      }
      emitted_.store(end, std::memory_order_release);
      weight_ -= weight;
      space_.notify_one();
    }
    writing_ = false;
  }

  void keep_ticking() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ticker_stopped_) {
      tick_.wait_for(lock, tick_interval_);
      if (ticker_stopped_) {
        return;
      }
      look_at_workers();
      if (!functions_.tick || writing_) {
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
  const std::size_t most_workers_;
  const std::size_t processors_;
  std::vector<slot> slots_;
  const std::size_t most_weight_;
  const std::chrono::milliseconds tick_interval_;
  std::function<void()> about_to_sleep_;
  std::function<std::chrono::steady_clock::time_point()> clock_;

  // Guards everything below but the threads, the workers' progress and the slots' `done` flags;
  // the submitter reads the atomics among them without it, and writes `submitted_` and `weight_`
  // without it. A slot's job belongs to the submitter until it is counted in `submitted_`, then to
  // the worker that takes it from its batch until it is done, then to the writer until it is
  // counted in `emitted_`.
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable space_;
  std::condition_variable tick_;
  // Jobs taken back from the batches of other workers, in order, each to be taken alone.
  std::deque<std::size_t> handed_back_;
  std::atomic<std::size_t> submitted_{0};
  std::atomic<std::size_t> taken_{0};
  std::atomic<std::size_t> emitted_{0};
  std::atomic<std::size_t> weight_{0};
  // Workers started; asleep and not called; called and not yet awake; holding a job; and how many
  // may hold one at once.
  std::atomic<std::size_t> started_{0};
  std::atomic<std::size_t> idle_{0};
  std::size_t calls_ = 0;
  std::size_t busy_ = 0;
  std::atomic<std::size_t> working_limit_;
  bool writing_ = false;
  bool closing_ = false;
  bool ticker_stopped_ = false;

  // Made for the most workers at once, so that a worker's place never moves; the first `started_`
  // have a thread.
  std::vector<worker> workers_;
  std::thread ticker_;
};

#endif
