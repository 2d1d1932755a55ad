// dravik-tree's jobs from the submitter to the reports, the same for generation, check and update:
// gathered on the submitting thread, done by the workers, reported in order by the one writer,
// which also draws the progress line between reports. What the writer does with each finished job
// is the run's own.
#ifndef DRAVIK_TREE_PIPELINE_H
#define DRAVIK_TREE_PIPELINE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "gathered_jobs.h"
#include "ordered_work.h"
#include "platform.h"
#include "progress_meter.h"
#include "run_tally.h"
#include "tree_job.h"
#include "tree_options.h"

class tree_pipeline {
 public:
  // On the writer, for each finished job in order: reports it, counts it in `tally`, and returns
  // how many files it reported digested, for the progress line.
  using report_function = std::function<std::size_t(tree_job& job, run_tally& tally)>;

  tree_pipeline(const tree_options& options, report_function report);
  tree_pipeline(const tree_pipeline&) = delete;
  tree_pipeline& operator=(const tree_pipeline&) = delete;

  void submit(tree_job&& job) { gathered_.add(std::move(job)); }
  // Before the submitter does what may take a while (see gathered_jobs).
  void hand_over() { gathered_.hand_over(); }
  // As hand_over, and sets workers to every job, however few: the submitter is about to wait for
  // its own input.
  void flush();

  bool shows_progress() const { return progress_.shown(); }

  // A file that the walk may list and that gets no line: a check file. Before the first job that
  // opens a walked file, so that no worker reads the list while it grows.
  void never_record(const platform::file_identity& identity);
  // Each file recorded gets its stamp, for its note. Before the first job.
  void take_stamps();
  // Check mode: the bytes of all the check files, when they are regular files, so that the
  // progress line can tell how much of them is done. Before the first job.
  void expect_check_bytes(std::uint64_t total) { check_bytes_total_ = total; }

  // Waits for every job to be reported; the tally is final then.
  run_tally& finish();

 private:
  void emit(tree_job& job);
  // On the writer thread, between reports.
  void tick();

  // Asked once a run: a worker compares it with the identity of each file it opens.
  std::vector<platform::file_identity> never_recorded_ = {platform::standard_output_identity()};
  bool stamps_ = false;
  // The writer's own.
  report_function report_;
  std::uint64_t files_ = 0;
  std::uint64_t check_bytes_total_ = 0;
  std::uint64_t check_bytes_done_ = 0;
  progress_line progress_;
  run_tally tally_;
  // The submitter's own, handed to the queue below.
  gathered_jobs<tree_job> gathered_{work_};
  // Last, so that its threads are gone before what they use.
  ordered_work<tree_job> work_;
};

#endif
