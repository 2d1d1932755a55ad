#ifndef DRAVIK_RUN_TALLY_H
#define DRAVIK_RUN_TALLY_H

#include <cstdint>

#include "exit_status.h"
#include "outcome.h"

// What a run has met so far. Only the count functions below change it, and the exit status is
// made from it in one place.
struct run_tally {
  // Generate mode: a check line was printed. Check mode: a check file yielded a check line.
  bool any_found = false;
  // Standard output could not be written.
  bool output_failed = false;

  // Each the number of reports of its kind, which dravik-tree's closing summary gives: "FAILED:",
  // "Can't open" and "Can't read", "Can't record", "NEW:", and links passed over in silence.
  std::uint64_t failed_lines = 0;
  std::uint64_t unread = 0;
  std::uint64_t not_recorded = 0;
  std::uint64_t new_files = 0;
  std::uint64_t links_not_followed = 0;
  // dravik-tree's update: "MISSING:" and "MOVED:" reports, and a check file left as it was.
  std::uint64_t missing_files = 0;
  std::uint64_t moved_files = 0;
  std::uint64_t lists_not_updated = 0;
  // dravik-tree's update of a check file with notes: "CHANGED:" reports, and kept lines whose
  // files were written since their notes, which only --refresh reads again.
  std::uint64_t changed_files = 0;
  std::uint64_t looks_edited = 0;
  // dravik-tree's check: FAILED lines whose note tells damage, and those whose file was written
  // since its note.
  std::uint64_t damaged_files = 0;
  std::uint64_t written_since = 0;
  // dravik-tree's check: the file of its failures could not be written.
  std::uint64_t files_not_written = 0;
};

void count_path(run_tally& tally, path_outcome outcome);
void count_check_line(run_tally& tally, line_outcome outcome);
void count_check_file(run_tally& tally, read_outcome outcome);
// A file argument that names nothing there, or a directory that could not be searched.
void count_unopened_argument(run_tally& tally);
void count_output_failure(run_tally& tally);
// A file under an audited tree that no check line names.
void count_new_file(run_tally& tally);
// Not a fault: links are followed only when asked.
void count_link_not_followed(run_tally& tally);
// A file that another shard of a shared run records, or a check line that it verifies: the run
// found something, though it reports nothing of it.
void count_found_in_other_shard(run_tally& tally);
// A check line whose file is gone, and a file that is one of those under another path.
void count_missing_file(run_tally& tally);
void count_moved_file(run_tally& tally);
// A kept line whose file was read again, and one whose file was written since but left unread.
void count_changed_file(run_tally& tally);
void count_looks_edited(run_tally& tally);
// An audit's check line whose file could not be opened, found moved under another path: counted as
// moved, no longer among the files that could not be opened.
void count_moved_check_line(run_tally& tally);
// A check file that could not be read, or whose update could not be written.
void count_list_not_updated(run_tally& tally);

// A FAILED line whose file has the size and time of its note (damaged), or has not.
void count_damaged_file(run_tally& tally);
void count_written_since(run_tally& tally);

// A file that the run was to write and could not.
void count_file_not_written(run_tally& tally);

// The status of a run that reached its end: 0 only when something was found and all went well.
exit_status final_status(const run_tally& tally);

// The status of an update: 0 when all went well, NEW, MISSING and MOVED files being what an
// update is for.
exit_status update_status(const run_tally& tally);

#endif
