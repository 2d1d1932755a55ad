#include "progress_meter.h"

#include <atomic>

void rate_meter::sample(double seconds, std::uint64_t bytes) {
  samples_.emplace_back(seconds, bytes);
  // The oldest sample kept is the last one at least a window old, so that the rate spans the
  // whole window.
  while (samples_.size() > 2 && samples_[1].first <= seconds - window_) {
    samples_.pop_front();
  }
}

double rate_meter::rate() const {
  if (samples_.size() < 2) {
    return 0;
  }
  const double span = samples_.back().first - samples_.front().first;
  const std::uint64_t read = samples_.back().second - samples_.front().second;
  return span > 0 ? static_cast<double>(read) / span : 0;
}

namespace {

std::atomic<std::uint64_t> tables_made{0};

}  // namespace

busy_files::busy_files(unsigned workers, now_function now)
    : now_(now), id_(++tables_made), slots_(workers > 0 ? workers : 1) {}

busy_files::slot& busy_files::mine() {
  // Each worker thread takes the next slot the first time it begins a job here.
  thread_local std::uint64_t owner = 0;
  thread_local std::size_t index = 0;
  if (owner != id_) {
    const std::lock_guard<std::mutex> lock(assigning_);
    owner = id_;
    index = assigned_++ % slots_.size();
  }
  return slots_[index];
}

void busy_files::begin(const std::string& path) {
  slot& s = mine();
  const std::lock_guard<std::mutex> lock(s.lock);
  s.path = &path;
  s.since = now_();
}

void busy_files::end() {
  slot& s = mine();
  const std::lock_guard<std::mutex> lock(s.lock);
  s.path = nullptr;
}

std::string busy_files::longest(clock::time_point before) const {
  std::string found;
  clock::time_point oldest = before;
  for (const slot& s : slots_) {
    const std::lock_guard<std::mutex> lock(s.lock);
    if (s.path != nullptr && s.since < oldest) {
      oldest = s.since;
      found = *s.path;
    }
  }
  return found;
}

namespace {

// A file read for longer is named on the progress line.
constexpr std::chrono::seconds slow_file(1);

}  // namespace

progress_line::progress_line(bool shown, unsigned workers, now_function now, draw_function draw)
    : shown_(shown), now_(now), draw_(draw), started_(now()), last_(started_), busy_(workers, now) {
  rate_.sample(0, 0);
}

void progress_line::tick(std::uint64_t files, std::uint64_t bytes, int percent) {
  if (!shown_) {
    return;
  }
  const clock::time_point now = now_();
  if (now - last_ < interval) {
    return;
  }
  last_ = now;
  const std::chrono::duration<double> seconds = now - started_;
  rate_.sample(seconds.count(), bytes);
  progress_state state;
  state.files = files;
  state.bytes = bytes;
  state.rate = rate_.rate();
  state.percent = percent;
  state.slow_path = busy_.longest(now - slow_file);
  draw_(state);
}
