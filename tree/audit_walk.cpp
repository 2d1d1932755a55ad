#include "audit_walk.h"

#include <utility>

#include "audit_roots.h"
#include "audit_stream.h"
#include "check_mode.h"
#include "start_thread.h"
#include "tree_walk.h"

namespace {

// As many jobs as the window holds: enough that a few new files never hold up the walk.
constexpr std::size_t most_queued = window_jobs;

}  // namespace

audit_walk::audit_walk(const tree_options& options, std::vector<std::string> check_files)
    : options_(options), check_files_(std::move(check_files)) {
  thread_ = start_thread([this] { walk(); });
}

audit_walk::~audit_walk() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

void audit_walk::walk() {
  audit_stream named;
  for (const std::string& path : check_files_) {
    named.begin_check_file(path);
    read_check_file(path, [&](const check_entry& entry) { named.add_line(entry.path); });
  }
  walk_audit_roots(
      options_, named, [this](tree_job&& job) { queue(std::move(job)); }, nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  walked_ = true;
  jobs_.notify_one();
}

void audit_walk::queue(tree_job&& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [this] { return queue_.size() < most_queued; });
  queue_.push_back(std::move(job));
  jobs_.notify_one();
}

void audit_walk::hand_over(const job_sink& submit, const std::function<void()>& before_waiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty() && !walked_) {
      lock.unlock();
      before_waiting();
      lock.lock();
    }
    jobs_.wait(lock, [this] { return !queue_.empty() || walked_; });
    if (queue_.empty()) {
      break;
    }
    // The whole queue at once, so that the walk goes on while the jobs are submitted.
    std::deque<tree_job> taken = std::move(queue_);
    queue_.clear();
    room_.notify_one();
    lock.unlock();
    for (tree_job& job : taken) {
      submit(std::move(job));
    }
    lock.lock();
  }
  lock.unlock();
  thread_.join();
}
