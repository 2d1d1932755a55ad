/*
 * Splits the handling of each job in two by visiting its variant: do_job lets a worker read files
 * and fill in the job's result fields, and report_job later turns those fields into output and
 * tallies. Workers share only the byte counter, the progress line and the `taken` flags of listed
 * files, while the tally belongs to the writer's half. A job must have been through do_job before
 * report_job sees it, or default results would be reported.
 */
#include "tree_job.h"

#include <algorithm>
#include <variant>

#include "check_mode.h"
#include "named_file.h"
#include "output.h"
#include "progress_meter.h"
#include "record_walked_file.h"
#include "report.h"
#include "tree_options.h"
#include "tree_report.h"

// Capped at what -j accepts: 2000 processors give 1024 workers.
unsigned hardware_threads() {
  return std::min(platform::processors_available(), most_jobs);
}

namespace {

// Digests `file` unless another job has taken it.
void take_listed(listed_file& file, const std::vector<platform::file_identity>& never_recorded,
                 bool stamps, std::atomic<std::uint64_t>& bytes_read, progress_line& progress) {
  // The exchange sets the flag and tells its old value in one step, so two workers cannot both
  // digest a file. Returning early doesn't mean that the digest is ready: the other job may still
  // be reading. The result is complete at reporting because the digest_listed_job that took it was
  // submitted earlier, and jobs are reported in order.
  if (file.taken.exchange(true)) {
    return;
  }
  progress.begin(file.path);
  file.recorded = record_walked_file(file.path, file.run->directory, file.name_at, never_recorded,
                                     &bytes_read, stamps ? &file.stamp : nullptr);
  progress.end();
}

// The path of each kind of job.
struct path_of {
  const std::string& operator()(const verify_job& job) const { return job.entry.path; }
  const std::string& operator()(const digest_listed_job&) const { return none; }
  const std::string& operator()(const report_listed_job&) const { return none; }
  // Serves each kind with a `path` member of its own; the plain overloads above win for the
  // others. A new kind without a path fails to compile until it gets an overload.
  template <typename job>
  const std::string& operator()(const job& of) const {
    return of.path;
  }
  const std::string& none;
};

// A worker's part of each kind of job.
struct job_work {
  void operator()(named_job& job) const {
    progress.begin(job.path);
    const named_record named = record_named_file(job.path, never_recorded, &bytes_read);
    progress.end();
    job.recorded = named.recorded;
    job.names_file = named.names_file;
  }
  void operator()(record_job& job) const {
    record(job.path, job.where, job.recorded, stamps ? &job.stamp : nullptr);
  }
  // No stamp is asked for even when the run writes notes, since a new file is reported by name
  // alone.
  void operator()(new_file_job& job) const { record(job.path, job.where, job.recorded, nullptr); }
  void operator()(kept_file_job& job) const {
    progress.begin(job.path);
    job.look = look_at_kept_file(job.path, job.where.directory, job.where.name_at, job.note,
                                 job.read_if_differs, never_recorded, &bytes_read, job.recorded,
                                 job.stamp);
    progress.end();
  }
  void operator()(digest_listed_job& job) const {
    for (std::size_t i = 0; i < job.run->count; ++i) {
      take_listed(job.run->files[i], never_recorded, stamps, bytes_read, progress);
    }
  }
  void operator()(report_listed_job& job) const {
    for (const std::shared_ptr<listed_file>& file : job.in_order) {
      take_listed(*file, never_recorded, stamps, bytes_read, progress);
    }
  }
  void operator()(verify_job& job) const {
    progress.begin(job.entry.path);
    // Settled on the worker, so the writer finds `gone` ready; a null `seen` means that no entry
    // kind is passed on from here.
    judge_gone(job, nullptr);
    // The stamps cost two calls to the system a file: only a note asks for them.
    if (job.note) {
      const stamped_digest read =
          digest_stamped_file(job.entry.path, job.entry.expected, &bytes_read);
      job.actual = read.digest;
      job.verified = judge_check_line(job.entry, job.actual);
      job.verdict = judge_note(job.verified, job.note, read);
    } else {
      job.actual = digest_file(job.entry.path, &bytes_read);
      // Without a note, `verdict` keeps its default of none, and counting it later changes
      // nothing.
      job.verified = judge_check_line(job.entry, job.actual);
    }
    progress.end();
  }
  // These kinds are complete when they are made, but std::visit needs a call for every
  // alternative.
  void operator()(const check_file_read_job&) const {}
  void operator()(const unopened_job&) const {}
  void operator()(const link_not_followed_job&) const {}
  void operator()(const loop_job&) const {}

  void record(const std::string& path, const walked_file& where, path_record& recorded,
              std::optional<file_stamp>* stamp) const {
    progress.begin(path);
    recorded = record_walked_file(path, where.directory, where.name_at, never_recorded, &bytes_read,
                                  stamp);
    progress.end();
  }

  // References and a flag only: the visitor is built for one visit and must not outlive the
  // arguments of do_job.
  const std::vector<platform::file_identity>& never_recorded;
  const bool stamps;
  std::atomic<std::uint64_t>& bytes_read;
  progress_line& progress;
};

void count_note_verdict(run_tally& tally, note_verdict verdict) {
  switch (verdict) {
    case note_verdict::none:
      return;
    case note_verdict::damaged:
      count_damaged_file(tally);
      return;
    case note_verdict::written_since:
      count_written_since(tally);
      return;
  }
}

// A file's check line, or its message; false for one that gets neither (the file standard output
// writes to).
bool report_record(const path_record& recorded, const std::optional<file_stamp>& stamp,
                   const std::string& path, run_tally& tally) {
  if (recorded.is_output) {
    return false;
  }
  // The note goes out before the check line that it belongs to; an empty stamp leaves just the
  // line.
  if (stamp) {
    write_out(note_line_text(*stamp));
  }
  report_path(recorded.outcome, path, recorded.value);
  count_path(tally, recorded.outcome);
  return true;
}

// The writer's part of each kind of job: what it reports and counts, and how many files it
// reported digested.
struct job_report {
  std::size_t operator()(const record_job& job) const {
    return report_record(job.recorded, job.stamp, job.path, tally) ? 1 : 0;
  }
  std::size_t operator()(const named_job& job) const {
    if (!job.names_file) {
      // Handed to the overload for unopened arguments, so the message and the tally are the same
      // as for any other argument that can't be opened, and it adds 0 to the digested files.
      return (*this)(unopened_job{job.path});
    }
    return report_record(job.recorded, std::nullopt, job.path, tally) ? 1 : 0;
  }
  std::size_t operator()(const digest_listed_job&) const { return 0; }
  std::size_t operator()(const report_listed_job& job) const {
    std::size_t files = 0;
    for (const std::shared_ptr<listed_file>& file : job.in_order) {
      files += report_record(file->recorded, file->stamp, file->path, tally) ? 1 : 0;
    }
    return files;
  }
  std::size_t operator()(const verify_job& job) const {
    // Quiet drops only the text of OK lines. Such a line is still tallied and still returns 1, so
    // the progress count doesn't depend on it.
    if (!(quiet && job.verified == line_outcome::ok)) {
      report_check_line(job.verified, job.entry, job.actual.value);
    }
    count_check_line(tally, job.verified);
    count_note_verdict(tally, job.verdict);
    return 1;
  }
  std::size_t operator()(const check_file_read_job& job) const {
    report_check_file(job.check_file, job.path);
    count_check_file(tally, job.check_file);
    return 0;
  }
  std::size_t operator()(const unopened_job& job) const {
    report_unopened_argument(job.path);
    count_unopened_argument(tally);
    return 0;
  }
  std::size_t operator()(const link_not_followed_job&) const {
    count_link_not_followed(tally);
    return 0;
  }
  std::size_t operator()(const loop_job& job) const {
    report_loop(job.path);
    return 0;
  }
  std::size_t operator()(const new_file_job& job) const {
    // The file that standard output writes to, or a check file: neither is new.
    if (job.recorded.is_output) {
      return 0;
    }
    // A name that no check line can hold would be NEW on every audit: it is told as generation
    // tells it.
    if (job.recorded.outcome == path_outcome::name_has_line_break ||
        job.recorded.outcome == path_outcome::name_has_end_of_file ||
        job.recorded.outcome == path_outcome::name_too_long) {
      report_path_message(job.recorded.outcome, job.path);
      count_path(tally, job.recorded.outcome);
      return 0;
    }
    report_new_file(job.path);
    count_new_file(tally);
    return 0;
  }
  // An update's own.
  std::size_t operator()(const kept_file_job&) const { return 0; }

  const bool quiet;
  run_tally& tally;
};

}  // namespace

void judge_gone(verify_job& job, const platform::entry_kind* seen) {
  // Outside an audit `audited` is null, and the test stops there with `gone` false.
  job.gone = job.audited != nullptr && is_gone_from_walks(*job.audited, job.entry.path, seen);
}

const std::string& job_path(const tree_job& job) {
  // Static because a reference to it is returned: a local string would be destroyed before the
  // caller read it.
  static const std::string none;
  return std::visit(path_of{none}, job);
}

std::size_t job_weight(const tree_job& job) {
  const verify_job* verified = std::get_if<verify_job>(&job);
  // The variant's own size, equal for all kinds, plus the text that its strings hold outside it.
  // Capacity is used rather than length, since that is what is allocated. The listed files' jobs
  // have no path and count as sizeof job alone; the files that they point to are not included.
  return sizeof job + job_path(job).capacity() + (verified ? verified->as_listed.capacity() : 0);
}

void do_job(tree_job& job, const std::vector<platform::file_identity>& never_recorded, bool stamps,
            std::atomic<std::uint64_t>& bytes_read, progress_line& progress) {
  // The job is visited as non-const, so the results are written into the caller's variant in
  // place.
  std::visit(job_work{never_recorded, stamps, bytes_read, progress}, job);
}

std::size_t report_job(const tree_job& job, bool quiet, run_tally& tally) {
  // Here the job is const: reporting changes only the tally, and the returned count is 0 for kinds
  // that stand for no digested file.
  return std::visit(job_report{quiet, tally}, job);
}
