#include "tree_job.h"

#include <algorithm>
#include <thread>

#include "check_mode.h"
#include "named_file.h"
#include "progress_meter.h"
#include "record_walked_file.h"
#include "report.h"
#include "tree_options.h"
#include "tree_report.h"

unsigned hardware_threads() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : std::min(count, most_jobs);
}

std::size_t job_weight(const tree_job& job) {
  return sizeof job + job.entry.path.capacity();
}

namespace {

// Digests `file` unless another job has taken it.
void take_listed(listed_file& file, const std::vector<platform::file_identity>& never_recorded,
                 std::atomic<std::uint64_t>& bytes_read, progress_line& progress) {
  if (file.taken.exchange(true)) {
    return;
  }
  progress.begin(file.path);
  file.recorded =
      record_walked_file(file.path, file.run->directory, file.name_at, never_recorded, &bytes_read);
  progress.end();
}

}  // namespace

void do_job(tree_job& job, const std::vector<platform::file_identity>& never_recorded,
            std::atomic<std::uint64_t>& bytes_read, progress_line& progress) {
  switch (job.what) {
    case tree_job::kind::record:
    case tree_job::kind::new_file:
      progress.begin(job.entry.path);
      job.recorded = record_walked_file(job.entry.path, job.where.directory, job.where.name_at,
                                        never_recorded, &bytes_read);
      progress.end();
      return;
    case tree_job::kind::named: {
      progress.begin(job.entry.path);
      const named_record named = record_named_file(job.entry.path, never_recorded, &bytes_read);
      progress.end();
      job.recorded = named.recorded;
      if (!named.names_file) {
        job.what = tree_job::kind::unopened;
      }
      return;
    }
    case tree_job::kind::digest_listed:
      for (std::size_t i = 0; i < job.listed_run->count; ++i) {
        take_listed(job.listed_run->files[i], never_recorded, bytes_read, progress);
      }
      return;
    case tree_job::kind::report_listed:
      for (const std::shared_ptr<listed_file>& file : job.in_order) {
        take_listed(*file, never_recorded, bytes_read, progress);
      }
      return;
    case tree_job::kind::verify:
      progress.begin(job.entry.path);
      job.actual = digest_file(job.entry.path, &bytes_read);
      job.verified = judge_check_line(job.entry, job.actual);
      progress.end();
      return;
    case tree_job::kind::check_file_read:
    case tree_job::kind::unopened:
    case tree_job::kind::link_not_followed:
    case tree_job::kind::loop:
      return;
  }
}

namespace {

// A file's check line, or its message; false for one that gets neither (the file standard output
// writes to).
bool report_record(const path_record& recorded, const std::string& path, run_tally& tally) {
  if (recorded.is_output) {
    return false;
  }
  report_path(recorded.outcome, path, recorded.value);
  count_path(tally, recorded.outcome);
  return true;
}

}  // namespace

std::size_t report_job(const tree_job& job, bool quiet, run_tally& tally) {
  const std::string& path = job.entry.path;
  switch (job.what) {
    case tree_job::kind::record:
    case tree_job::kind::named:
      return report_record(job.recorded, path, tally) ? 1 : 0;
    case tree_job::kind::digest_listed:
      return 0;
    case tree_job::kind::report_listed: {
      std::size_t files = 0;
      for (const std::shared_ptr<listed_file>& file : job.in_order) {
        files += report_record(file->recorded, file->path, tally) ? 1 : 0;
      }
      return files;
    }
    case tree_job::kind::verify:
      if (!(quiet && job.verified == line_outcome::ok)) {
        report_check_line(job.verified, job.entry, job.actual.value);
      }
      count_check_line(tally, job.verified);
      return 1;
    case tree_job::kind::check_file_read:
      report_check_file(job.check_file, path);
      count_check_file(tally, job.check_file);
      return 0;
    case tree_job::kind::unopened:
      report_unopened_argument(path);
      count_unopened_argument(tally);
      return 0;
    case tree_job::kind::link_not_followed:
      count_link_not_followed(tally);
      return 0;
    case tree_job::kind::loop:
      report_loop(path);
      return 0;
    case tree_job::kind::new_file:
      // The file that standard output writes to, or a check file: neither is new.
      if (job.recorded.is_output) {
        return 0;
      }
      report_new_file(path);
      count_new_file(tally);
      return 0;
  }
  return 0;
}
