// The files of a large directory, handed on as its listing finds them (walk_events::on_listed):
// gathered into runs in the listing's order, each a job that digests its files at once, and later,
// as the walk's order reaches them, into runs in that order, each a job that digests the files that
// no run of the listing has taken and reports them all. The submitter's own.
#ifndef DRAVIK_LISTED_RUNS_H
#define DRAVIK_LISTED_RUNS_H

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tree_job.h"
#include "tree_walk.h"

class listed_runs {
 public:
  // `submit` queues a job; `hand_over` sets workers to what is queued.
  listed_runs(std::function<void(tree_job&&)> submit, std::function<void()> hand_over)
      : submit_(std::move(submit)), hand_over_(std::move(hand_over)) {}

  // A file as its directory's listing found it; what the walk is to hand back with it.
  std::shared_ptr<listed_file> add_listed(const std::string& path, const walked_file& where);

  // The file that add_listed made `taken`, in the walk's order.
  void add_in_order(const std::shared_ptr<listed_file>& taken);

  // Any other job of the walk's order: after the files added in that order before it.
  void submit(tree_job&& job);

  // Sets workers to all that is gathered: before the submitter does what may take a while, and
  // at the end.
  void hand_over();

 private:
  static constexpr std::size_t most_in_order = 64;

  void submit_in_order();

  // The listing's run being gathered goes before any run in the walk's order that holds one of
  // its files: the writer, reporting in order, then comes to each file once both jobs that may
  // take it are done.
  void submit_listed();

  std::function<void(tree_job&&)> submit_;
  std::function<void()> hand_over_;
  std::shared_ptr<listed_files> listed_;
  std::vector<std::shared_ptr<listed_file>> in_order_;
};

#endif
