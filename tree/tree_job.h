// One thing that dravik-tree reports, in the order of the walk or of the check lines: the work a
// worker does for it, and what the writer then reports and counts.
#ifndef DRAVIK_TREE_JOB_H
#define DRAVIK_TREE_JOB_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "check_line.h"
#include "digest_file.h"
#include "file_note.h"
#include "gone_from_walk.h"
#include "listed_files.h"
#include "outcome.h"
#include "record_path.h"
#include "record_walked_file.h"
#include "run_tally.h"
#include "stamped_digest.h"
#include "tree_walk.h"

class progress_line;

// The kinds of job, each with what its worker and the writer need of it alone.

// A file of a walked tree: its check line.
struct record_job {
  std::string path;
  // Where the walk listed the file, from which it is opened.
  walked_file where;
  // Filled in by the worker; the stamp only when the run writes notes.
  path_record recorded{};
  std::optional<file_stamp> stamp{};
};

// A file of an update's walk that a kept line with a note names: looked at, to tell whether it was
// written since, and with `read_if_differs` read again if it was.
struct kept_file_job {
  std::string path;
  walked_file where;
  // The kept line, among the update's lines.
  std::size_t line = 0;
  file_stamp note{};
  bool read_if_differs = false;
  // Filled in by the worker: the record and stamp only when it was read again.
  kept_look look = kept_look::unopened;
  path_record recorded{};
  std::optional<file_stamp> stamp{};
};

// Listed files digested ahead of the walk's order. Reports nothing; it is always submitted before
// the `report_listed_job`s of its files.
struct digest_listed_job {
  std::shared_ptr<listed_files> run;
};

// Listed files in the walk's order: those that no `digest_listed_job` has taken are digested here,
// and all get their check lines.
struct report_listed_job {
  std::vector<std::shared_ptr<listed_file>> in_order;
};

// A name from a list of files: its check line, as for a root that is a file, or where the name
// names no file, the message of an argument that could not be opened.
struct named_job {
  std::string path;
  // Filled in by the worker.
  path_record recorded{};
  bool names_file = true;
};

// A check line: its file digested again and compared.
struct verify_job {
  check_entry entry;
  // The size and time that the note above the line records, when it has one.
  std::optional<file_stamp> note;
  // The line and its note as the check file holds them, for the file of failures; empty unless
  // one is written.
  std::string as_listed;
  // The bytes of all check files read up to the end of its line, for the progress.
  std::uint64_t check_bytes = 0;
  // In an audit: its roots, whose walks tell whether the line's file is gone.
  const walked_roots* audited = nullptr;
  // Filled in by the worker.
  file_digest actual{};
  line_outcome verified = line_outcome::ok;
  note_verdict verdict = note_verdict::none;
  bool gone = false;
};

// In an audit, on the worker: whether the job's line names a file that is gone; `seen` as for
// is_gone_from_walks.
void judge_gone(verify_job& job, const platform::entry_kind* seen);

// The end of a check file, and how it was read.
struct check_file_read_job {
  std::string path;
  read_outcome check_file = read_outcome::read;
};

// A root, a directory or a check-file argument that could not be opened.
struct unopened_job {
  std::string path;
};

struct link_not_followed_job {
  std::string path;
};

struct loop_job {
  std::string path;
};

// A file of an audited tree that no check line names: digested, to tell a file moved.
struct new_file_job {
  std::string path;
  // Where the walk listed the file, from which it is opened.
  walked_file where;
  // Filled in by the worker.
  path_record recorded{};
};

using tree_job = std::variant<record_job, named_job, digest_listed_job, report_listed_job,
                              verify_job, check_file_read_job, unopened_job, link_not_followed_job,
                              loop_job, new_file_job, kept_file_job>;

// Jobs in flight at most, and the memory they may hold: far more than the workers need to stay
// busy behind one slow file, and a small part of what the walk of a large directory holds.
constexpr std::size_t window_jobs = 4096;
constexpr std::size_t window_bytes = std::size_t{16} << 20;

// The processors that the process may run on, as many workers as compute at once; at least 1, at
// most most_jobs.
unsigned hardware_threads();

// The path of the file, directory, check line or argument that `job` is about; empty for the
// listed files' jobs, which are about many.
const std::string& job_path(const tree_job& job);

// What one job holds in memory, for the bound on the jobs in flight.
std::size_t job_weight(const tree_job& job);

// A worker's part: the digest, and what it comes to. Every byte read is added to `bytes_read`, and
// `progress` is told which file is being read; `never_recorded` are the files that get no line:
// the one standard output writes to, and in an update the check file. With `stamps`, each file
// recorded gets its stamp, for its note.
void do_job(tree_job& job, const std::vector<platform::file_identity>& never_recorded, bool stamps,
            std::atomic<std::uint64_t>& bytes_read, progress_line& progress);

// What the writer does with a finished job, in order: a file's note, when it has a stamp, above its
// check line. `quiet` leaves out the OK lines. Returns
// how many files it reported digested, for the progress line.
std::size_t report_job(const tree_job& job, bool quiet, run_tally& tally);

#endif
