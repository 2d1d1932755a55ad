// Jobs gathered on the submitting thread and handed to the workers several at a time, so that the
// walk looks at the workers, and calls one, once for several files rather than for each.
#ifndef DRAVIK_GATHERED_JOBS_H
#define DRAVIK_GATHERED_JOBS_H

#include <cstddef>
#include <utility>
#include <vector>

#include "ordered_work.h"

template <typename job>
class gathered_jobs {
 public:
  explicit gathered_jobs(ordered_work<job>& work) : work_(work) {}

  void add(job&& next) {
    jobs_.push_back(std::move(next));
    if (jobs_.size() == most_gathered) {
      hand_over();
    }
  }

  // Hands the jobs gathered so far to the workers: before the submitter does what may take a
  // while, so that none waits for it.
  void hand_over() {
    if (!jobs_.empty()) {
      work_.submit_all(jobs_);
    }
  }

 private:
  static constexpr std::size_t most_gathered = 64;
  ordered_work<job>& work_;
  std::vector<job> jobs_;
};

#endif
