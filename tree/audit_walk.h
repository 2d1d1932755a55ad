// An audit's walk on a thread of its own, beside the check: it reads the check files for the paths
// they name, lists the audited trees and tells their new files while the check lines are being
// verified. Its jobs are reported after every check line, so they wait for the check in a queue;
// the walk waits while the queue is full, so that what it holds stays bounded however many files
// are new.
//
// The check files are read once more for it, so it is only for check files that are regular
// files: the lines of a pipe come once, to the check.
#ifndef DRAVIK_AUDIT_WALK_H
#define DRAVIK_AUDIT_WALK_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tree_job.h"
#include "tree_options.h"
#include "walk_jobs.h"

class audit_walk {
 public:
  // Starts the walk of the audit roots of `options` against the lines of `check_files`.
  audit_walk(const tree_options& options, std::vector<std::string> check_files);
  ~audit_walk();
  audit_walk(const audit_walk&) = delete;
  audit_walk& operator=(const audit_walk&) = delete;

  // Once the check's jobs are all submitted: hands each of the walk's jobs to `submit`, in walk
  // order, and returns when the walk has ended. `before_waiting` is called each time before it
  // waits for the walk.
  void hand_over(const job_sink& submit, const std::function<void()>& before_waiting);

 private:
  void walk();
  void queue(tree_job&& job);

  const tree_options& options_;
  const std::vector<std::string> check_files_;

  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable jobs_;
  std::deque<tree_job> queue_;
  bool walked_ = false;
  // Last, so that the thread starts once the rest is made.
  std::thread thread_;
};

#endif
