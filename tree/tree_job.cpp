#include "tree_job.h"

#include <algorithm>
#include <thread>

#include "check_mode.h"
#include "report.h"
#include "tree_options.h"

unsigned hardware_threads() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : std::min(count, most_jobs);
}

std::size_t job_weight(const tree_job& job) {
  return sizeof job + job.entry.path.capacity();
}

void do_job(tree_job& job, const std::vector<platform::file_identity>& never_recorded,
            std::atomic<std::uint64_t>& bytes_read) {
  switch (job.what) {
    case tree_job::kind::record:
    case tree_job::kind::new_file:
      job.recorded = record_walked_file(job.entry.path, job.where.directory, job.where.name_at,
                                        never_recorded, &bytes_read);
      return;
    case tree_job::kind::verify:
      job.actual = digest_file(job.entry.path, &bytes_read);
      job.verified = judge_check_line(job.entry, job.actual);
      return;
    case tree_job::kind::check_file_read:
    case tree_job::kind::unopened:
    case tree_job::kind::link_not_followed:
    case tree_job::kind::loop:
      return;
  }
}

bool report_job(const tree_job& job, bool quiet, run_tally& tally) {
  const std::string& path = job.entry.path;
  switch (job.what) {
    case tree_job::kind::record:
      if (job.recorded.is_output) {
        return false;
      }
      report_path(job.recorded.outcome, path, job.recorded.value);
      count_path(tally, job.recorded.outcome);
      return true;
    case tree_job::kind::verify:
      if (!(quiet && job.verified == line_outcome::ok)) {
        report_check_line(job.verified, job.entry, job.actual.value);
      }
      count_check_line(tally, job.verified);
      return true;
    case tree_job::kind::check_file_read:
      report_check_file(job.check_file, path);
      count_check_file(tally, job.check_file);
      return false;
    case tree_job::kind::unopened:
      report_unopened_argument(path);
      count_unopened_argument(tally);
      return false;
    case tree_job::kind::link_not_followed:
      count_link_not_followed(tally);
      return false;
    case tree_job::kind::loop:
      report_loop(path);
      return false;
    case tree_job::kind::new_file:
      // The file that standard output writes to, or a check file: neither is new.
      if (job.recorded.is_output) {
        return false;
      }
      report_new_file(path);
      count_new_file(tally);
      return false;
  }
  return false;
}
