// The scheduler under ordered_work: which worker does which slot of the window, and when the
// writer reports it. It knows the jobs only by their slots; ordered_work holds them.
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
// lock: a batch is a share of the jobs waiting, smaller as fewer wait (for workers that do several
// jobs at once, an even share: one each until the jobs outnumber the workers). A worker whose batch
// has taken over a millisecond hands the rest to the others; at each tick the ticker takes back the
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
#ifndef DRAVIK_WORK_SCHEDULER_H
#define DRAVIK_WORK_SCHEDULER_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class work_scheduler {
 public:
  // What a worker's jobs have done so far, counted by them as they go: the bytes they have read.
  using progress = std::atomic<std::uint64_t>;

  class batch_feed;
  // Does the jobs of a batch several at once: takes them from the feed one by one, as it has room,
  // and tells it each one done, in any order.
  using together_function = std::function<void(batch_feed&, progress&)>;

  // `work` runs on a worker for the job in a slot; `emit` reports the job in a slot, in
  // submission order, and lets it go; `tick` as ordered_work says.
  struct functions {
    std::function<void(std::size_t slot, progress&)> work;
    std::function<void(std::size_t slot)> emit;
    std::function<void()> tick;
  };

  work_scheduler(unsigned most_workers, unsigned processors, std::size_t window,
                 std::size_t most_weight, functions functions,
                 std::chrono::milliseconds tick_interval);
  ~work_scheduler();
  work_scheduler(const work_scheduler&) = delete;
  work_scheduler& operator=(const work_scheduler&) = delete;

  // On the submitter's thread. Waits while the window is full, then gives the slot of the next
  // job, which is the submitter's own to fill until `publish` hands it on.
  std::size_t reserve(std::size_t weight);
  void publish();
  // After publishing: calls a worker where none is awake to see the jobs (see the .cpp).
  void call_if_unseen();
  void flush();
  void finish();

  // Set before the first job: workers do their batches through `together` instead of `work`.
  // A worker then takes handed-back jobs that follow each other, up to `most_together`, as one
  // batch, so that the jobs handed back are still done several at once.
  void work_together(together_function together, std::size_t most_together) {
    together_ = std::move(together);
    most_together_ = std::max<std::size_t>(most_together, 1);
  }
  void when_about_to_sleep(std::function<void()> seam) { about_to_sleep_ = std::move(seam); }
  void when_telling_time(std::function<std::chrono::steady_clock::time_point()> clock) {
    clock_ = std::move(clock);
  }
  std::uint64_t counted() const;

 private:
  struct worker;

 public:
  // A worker's batch handed out a job at a time, to the `together` function. The jobs not yet
  // taken are the rest of the batch that other threads may take back meanwhile; a job taken is the
  // worker's until it tells it done.
  class batch_feed {
   public:
    // The slot of the batch's next job, which is then this worker's; false when none is left.
    bool take(std::size_t& slot);
    // The job in `slot`, taken from this feed, is done: the writer may report it.
    void done(std::size_t slot);

   private:
    friend class work_scheduler;
    batch_feed(work_scheduler& scheduler, worker& self, std::chrono::steady_clock::time_point began)
        : scheduler_(scheduler), self_(self), began_(began) {}

    work_scheduler& scheduler_;
    worker& self_;
    const std::chrono::steady_clock::time_point began_;
  };

 private:
  struct slot {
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

  std::chrono::steady_clock::time_point now() const;
  bool unseen() const;
  std::size_t waiting() const;
  bool ending() const;
  bool any_rest() const;
  bool finished() const;
  bool may_take_rest() const;
  void call_workers(std::size_t most);
  bool take_back(worker& from);
  bool take_back_largest_rest();
  bool take_batch(worker& self);
  bool wait_for_batch(worker& self, std::unique_lock<std::mutex>& lock);
  void do_batch(worker& self);
  void hand_back_if_slow(worker& self, std::chrono::steady_clock::time_point began);
  void do_work(worker& self);
  void look_at_workers();
  void emit_ready(std::unique_lock<std::mutex>& lock);
  void keep_ticking();

  const functions functions_;
  const std::size_t most_workers_;
  const std::size_t processors_;
  std::vector<slot> slots_;
  const std::size_t most_weight_;
  const std::chrono::milliseconds tick_interval_;
  together_function together_;
  std::size_t most_together_ = 1;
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
