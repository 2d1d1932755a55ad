#include "tree_pipeline.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "jobs_together.h"
#include "progress_draw.h"
#include "veltrane/veltrane_lanes.h"
#include "walk_platform.h"

tree_pipeline::tree_pipeline(const tree_options& options, report_function report)
    : stamps_(options.stamps),
      report_(std::move(report)),
      progress_(!options.quiet && platform::is_terminal(stderr), options.jobs),
      // -j is the most files in progress at once, where files keep their workers waiting; as many
      // as there are processors where they do not (see ordered_work.h).
      work_(options.jobs, hardware_threads(), window_jobs, window_bytes,
            {[this](tree_job& job, ordered_work<tree_job>::progress& bytes_read) {
               do_job(job, never_recorded_, stamps_, bytes_read, progress_);
             },
             [this](tree_job& job) { emit(job); }, [this] { tick(); }, job_weight},
            progress_line::interval) {
  // Each worker digests the files of its batch several at once, one in each of the engine's lanes;
  // a run that writes notes takes each file's stamps around its reading, one file at a time.
  if (stamps_) {
    return;
  }
  const unsigned most_files = platform::files_open_per_worker(options.jobs, veltrane_lanes::count);
  work_.work_together(
      [this, most_files](ordered_work<tree_job>::feed& jobs,
                         ordered_work<tree_job>::progress& bytes_read) {
        do_jobs_together(jobs, never_recorded_, bytes_read, progress_, most_files);
      },
      most_files);
}

// Before the first job: the files' stamps are taken around their reading, one file at a time.
void tree_pipeline::take_stamps() {
  stamps_ = true;
  work_.work_together({}, 1);
}

void tree_pipeline::flush() {
  hand_over();
  work_.flush();
}

void tree_pipeline::never_record(const platform::file_identity& identity) {
  never_recorded_.push_back(identity);
}

run_tally& tree_pipeline::finish() {
  hand_over();
  work_.finish();
  erase_progress();
  return tally_;
}

void tree_pipeline::emit(tree_job& job) {
  files_ += report_(job, tally_);
  if (const verify_job* verified = std::get_if<verify_job>(&job)) {
    check_bytes_done_ = verified->check_bytes;
  }
}

void tree_pipeline::tick() {
  const int percent = check_bytes_total_ > 0
                          ? static_cast<int>(std::min<std::uint64_t>(
                                100, check_bytes_done_ * 100 / check_bytes_total_))
                          : -1;
  progress_.tick(files_, work_.counted(), percent);
}
