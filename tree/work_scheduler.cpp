#include "work_scheduler.h"

#include <algorithm>

#include "start_thread.h"
#include "walk_platform.h"

namespace {

// Jobs that may wait for each busy worker before another is called.
constexpr std::size_t wake_at = 8;
// The most jobs in one batch, and how long a batch may take before its worker hands the rest of
// it to the others.
constexpr std::size_t most_batch = 16;
constexpr std::chrono::microseconds hand_back_after{1000};

}  // namespace

work_scheduler::work_scheduler(unsigned most_workers, unsigned processors, std::size_t window,
                               std::size_t most_weight, functions functions,
                               std::chrono::milliseconds tick_interval)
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
    ticker_ = start_thread([this] { keep_ticking(); });
  }
}

work_scheduler::~work_scheduler() {
  finish();
}

// The slots from `submitted_` up to a window past `emitted_` are the submitter's own, so it fills
// them without the lock. The acquire of `emitted_` pairs with the writer's release: a slot counted
// as emitted has been let go.
std::size_t work_scheduler::reserve(std::size_t weight) {
  const std::size_t at = submitted_.load(std::memory_order_relaxed);
  const auto has_room = [&] {
    const std::size_t emitted = emitted_.load(std::memory_order_acquire);
    return at == emitted || (at - emitted < slots_.size() &&
                             weight_.load(std::memory_order_relaxed) + weight <= most_weight_);
  };
  if (!has_room()) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The jobs left for a busy worker must not wait while the submitter waits for room: a worker
    // held by a slow job would then hold up every other job in the window.
    call_workers(waiting());
    space_.wait(lock, has_room);
  }
  slot& s = slots_[at % slots_.size()];
  s.weight = weight;
  weight_.fetch_add(weight, std::memory_order_relaxed);
  return at % slots_.size();
}

// A worker sees a job once `submitted_` counts it: the store releases the slot's job to whichever
// worker's acquire reads the count. It is sequentially consistent for the handshake of
// call_if_unseen.
void work_scheduler::publish() {
  submitted_.store(submitted_.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
}

// Calls a worker where none is awake to take the jobs, and another where more than a few jobs
// wait for each awake one, so that tiny jobs do not cost a wake-up each. A handshake without the
// lock: the submitter stores `submitted_` and then loads `idle_`; a worker going to sleep stores
// `idle_` and then loads `submitted_` (unseen). All four are sequentially consistent, so that one
// of the two sees the other's store: weaker orders would let both miss, and a job wait with every
// worker asleep.
void work_scheduler::call_if_unseen() {
  // Asleep first: a worker started after that look counts as awake, and it too looks at the jobs
  // before it sleeps.
  const std::size_t asleep = idle_.load(std::memory_order_seq_cst);
  const std::size_t awake = started_.load(std::memory_order_seq_cst) - asleep;
  // A stale count of the jobs taken only calls a worker early or at the next submission.
  const std::size_t waiting_now =
      submitted_.load(std::memory_order_relaxed) - taken_.load(std::memory_order_relaxed);
  if (awake == 0 ||
      (waiting_now >= wake_at * awake && awake < working_limit_.load(std::memory_order_relaxed))) {
    std::lock_guard<std::mutex> lock(mutex_);
    call_workers(1);
  }
}

void work_scheduler::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  call_workers(waiting());
}

void work_scheduler::finish() {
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
  for (std::size_t i = 0; i < started_.load(std::memory_order_relaxed); ++i) {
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

std::uint64_t work_scheduler::counted() const {
  std::uint64_t sum = 0;
  for (const worker& w : workers_) {
    sum += w.count.load(std::memory_order_relaxed);
  }
  return sum;
}

std::chrono::steady_clock::time_point work_scheduler::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// The rest are called with the lock held, which orders every field the lock guards; the atomics
// among them are read relaxed there but where the submitter writes them without the lock.

// Jobs waiting that no awake worker is there to take: a worker going to sleep takes them itself.
// The one side of call_if_unseen's handshake that reads `submitted_`.
bool work_scheduler::unseen() const {
  return submitted_.load(std::memory_order_seq_cst) > taken_.load(std::memory_order_relaxed) &&
         idle_.load(std::memory_order_relaxed) == started_.load(std::memory_order_relaxed);
}

std::size_t work_scheduler::waiting() const {
  return submitted_.load(std::memory_order_acquire) - taken_.load(std::memory_order_relaxed) +
         handed_back_.size();
}

bool work_scheduler::ending() const {
  return closing_ && waiting() == 0;
}

// Whether a batch has jobs left that another worker could take.
bool work_scheduler::any_rest() const {
  for (std::size_t i = 0; i < started_.load(std::memory_order_relaxed); ++i) {
    if (workers_[i].next.load(std::memory_order_relaxed) < workers_[i].end) {
      return true;
    }
  }
  return false;
}

// Ending, and no batch has jobs left that another worker could take.
bool work_scheduler::finished() const {
  return ending() && !any_rest();
}

// Once the last job has come: a worker with nothing left to take may take the rest of a batch.
bool work_scheduler::may_take_rest() const {
  return closing_ && busy_ < working_limit_.load(std::memory_order_relaxed) && any_rest();
}

// Wakes sleeping workers, or starts new ones, for up to `most` of the jobs that wait, leaving out
// those that an awake worker is about to take, and as far as the workers that work may grow in
// number.
void work_scheduler::call_workers(std::size_t most) {
  const std::size_t started = started_.load(std::memory_order_relaxed);
  const std::size_t limit = working_limit_.load(std::memory_order_relaxed);
  const std::size_t coming = started - idle_.load(std::memory_order_relaxed) - busy_;
  const std::size_t room = limit > busy_ ? limit - busy_ : 0;
  const std::size_t wanted = std::min(waiting(), room);
  std::size_t calls = wanted > coming ? std::min(wanted - coming, most) : 0;
  for (; calls > 0 && idle_.load(std::memory_order_relaxed) > 0; --calls) {
    idle_.fetch_sub(1, std::memory_order_seq_cst);
    ++calls_;
    work_.notify_one();
  }
  // One thread started at a time: starting one takes longer than many tiny jobs, so the new worker
  // starts the next as it takes its first batch, while this thread goes on with its own. Counted
  // before it starts, as call_if_unseen's look at the workers awake expects.
  if (calls > 0 && started < most_workers_) {
    worker& w = workers_[started];
    started_.store(started + 1, std::memory_order_seq_cst);
    w.thread = start_thread([this, &w] { do_work(w); });
  }
}

// Takes the rest of the batch of `from`, if any, to be handed to other workers; true if there was
// a rest. The exchange and the worker's own increments of `next` decide who does each job: their
// atomicity is all that counts, the jobs themselves being the submitter's release.
bool work_scheduler::take_back(worker& from) {
  const std::size_t rest = from.next.exchange(from.end, std::memory_order_relaxed);
  for (std::size_t i = rest; i < from.end; ++i) {
    handed_back_.push_back(i);
  }
  return rest < from.end;
}

// For a worker that has nothing left to take, the rest of the batch of the worker with the most
// left.
bool work_scheduler::take_back_largest_rest() {
  worker* largest = nullptr;
  std::size_t most_left = 0;
  for (std::size_t i = 0; i < started_.load(std::memory_order_relaxed); ++i) {
    worker& w = workers_[i];
    const std::size_t next = w.next.load(std::memory_order_relaxed);
    if (next < w.end && w.end - next > most_left) {
      largest = &w;
      most_left = w.end - next;
    }
  }
  return largest != nullptr && take_back(*largest);
}

// The next batch for `self`, a share of the jobs waiting, or one job handed back (or, for workers
// that do several at once, as many that follow each other). False when there is none.
bool work_scheduler::take_batch(worker& self) {
  if (!handed_back_.empty()) {
    const std::size_t first = handed_back_.front();
    std::size_t end = first + 1;
    handed_back_.pop_front();
    while (end - first < most_together_ && !handed_back_.empty() && handed_back_.front() == end) {
      handed_back_.pop_front();
      ++end;
    }
    self.end = end;
    self.next.store(first, std::memory_order_relaxed);
    return true;
  }
  const std::size_t taken = taken_.load(std::memory_order_relaxed);
  // Pairs with publish: the jobs counted are filled in.
  const std::size_t waiting_here = submitted_.load(std::memory_order_acquire) - taken;
  if (waiting_here == 0) {
    return false;
  }
  const std::size_t limit = working_limit_.load(std::memory_order_relaxed);
  // Workers that do several jobs at once share the jobs out evenly: one each while there are no
  // more jobs than workers, so that every processor has its own, and beyond that as many as the
  // jobs come to a worker, which then does them together.
  const std::size_t share =
      most_together_ > 1 ? (waiting_here + limit - 1) / limit : waiting_here / (2 * limit);
  const std::size_t take = std::clamp<std::size_t>(share, 1, most_batch);
  self.end = taken + take;
  self.next.store(taken, std::memory_order_relaxed);
  taken_.store(taken + take, std::memory_order_relaxed);
  return true;
}

// Sleeps until `self` has a batch; false when there is none to come.
bool work_scheduler::wait_for_batch(worker& self, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (busy_ < working_limit_.load(std::memory_order_relaxed) &&
        (take_batch(self) || (closing_ && take_back_largest_rest() && take_batch(self)))) {
      return true;
    }
    // A worker held with jobs left in its batch may yet need another to take them.
    if (finished()) {
      return false;
    }
    if (about_to_sleep_) {
      about_to_sleep_();
    }
    // The one side of call_if_unseen's handshake that stores `idle_`.
    idle_.fetch_add(1, std::memory_order_seq_cst);
    work_.wait(lock, [this] { return calls_ > 0 || finished() || may_take_rest() || unseen(); });
    if (calls_ > 0) {
      --calls_;
    } else {
      idle_.fetch_sub(1, std::memory_order_seq_cst);
    }
  }
}

// Without the lock: each job of the batch is taken by the worker as it comes to it, so that the
// rest can be taken back meanwhile. A job is marked done without the lock, released to the writer.
void work_scheduler::do_batch(worker& self) {
  const auto batch_began = now();
  if (together_) {
    batch_feed feed(*this, self, batch_began);
    together_(feed, self.count);
    return;
  }
  for (std::size_t i = self.next.fetch_add(1, std::memory_order_relaxed); i < self.end;
       i = self.next.fetch_add(1, std::memory_order_relaxed)) {
    slot& s = slots_[i % slots_.size()];
    self.holds.store(i, std::memory_order_relaxed);
    functions_.work(i % slots_.size(), self.count);
    s.done.store(true, std::memory_order_release);
    hand_back_if_slow(self, batch_began);
  }
}

// A worker whose batch has taken long hands the rest of it to the others.
void work_scheduler::hand_back_if_slow(worker& self, std::chrono::steady_clock::time_point began) {
  if (self.next.load(std::memory_order_relaxed) < self.end && now() - began >= hand_back_after) {
    std::lock_guard<std::mutex> lock(mutex_);
    take_back(self);
    call_workers(waiting());
  }
}

// The job taken last is the one the ticker looks at: a worker that takes none for a tick holds
// the same jobs still.
bool work_scheduler::batch_feed::take(std::size_t& slot) {
  const std::size_t i = self_.next.fetch_add(1, std::memory_order_relaxed);
  if (i >= self_.end) {
    return false;
  }
  self_.holds.store(i, std::memory_order_relaxed);
  slot = i % scheduler_.slots_.size();
  return true;
}

void work_scheduler::batch_feed::done(std::size_t slot) {
  scheduler_.slots_[slot].done.store(true, std::memory_order_release);
  scheduler_.hand_back_if_slow(self_, began_);
}

// A batch at a time; the reports are made when the batch ends, under one holding of the lock with
// the taking of the next.
void work_scheduler::do_work(worker& self) {
  platform::start_worker();
  std::unique_lock<std::mutex> lock(mutex_);
  while (wait_for_batch(self, lock)) {
    ++busy_;
    // Once the last job has come, the workers that sleep with nothing left to take may take part
    // of this batch, or end.
    if (closing_) {
      work_.notify_all();
    }
    call_workers(waiting());
    lock.unlock();
    do_batch(self);
    lock.lock();
    --busy_;
    self.holds.store(no_job, std::memory_order_relaxed);
    if (finished()) {
      work_.notify_all();
    }
    emit_ready(lock);
  }
  lock.unlock();
  platform::stop_worker();
}

// At each tick: counts the held workers and lets as many more work, and calls workers for the jobs
// that wait, so that none waits longer than a tick behind a busy one.
void work_scheduler::look_at_workers() {
  std::size_t held = 0;
  for (std::size_t i = 0; i < started_.load(std::memory_order_relaxed); ++i) {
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
  working_limit_.store(std::min(most_workers_, processors_ + held), std::memory_order_relaxed);
  call_workers(waiting());
}

// Reports the finished jobs at the head of the window, unless another thread holds the writer's
// part; that one looks again before it lets go.
void work_scheduler::emit_ready(std::unique_lock<std::mutex>& lock) {
  if (writing_) {
    return;
  }
  writing_ = true;
  for (;;) {
    const std::size_t first = emitted_.load(std::memory_order_relaxed);
    const std::size_t submitted = submitted_.load(std::memory_order_acquire);
    std::size_t end = first;
    // Pairs with the worker's release of `done`: the job's results are there.
    while (end < submitted && slots_[end % slots_.size()].done.load(std::memory_order_acquire)) {
      ++end;
    }
    if (end == first) {
      break;
    }
    lock.unlock();
    std::size_t weight = 0;
    for (std::size_t i = first; i < end; ++i) {
      functions_.emit(i % slots_.size());
      weight += slots_[i % slots_.size()].weight;
    }
    if (functions_.tick) {
      functions_.tick();
    }
    lock.lock();
    for (std::size_t i = first; i < end; ++i) {
      slots_[i % slots_.size()].done.store(false, std::memory_order_relaxed);
    }
    // Pairs with reserve's acquire: the slots are let go.
    emitted_.store(end, std::memory_order_release);
    weight_.fetch_sub(weight, std::memory_order_relaxed);
    space_.notify_one();
  }
  writing_ = false;
}

void work_scheduler::keep_ticking() {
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
