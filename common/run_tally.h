#ifndef DRAVIK_RUN_TALLY_H
#define DRAVIK_RUN_TALLY_H

#include "exit_status.h"
#include "outcome.h"

// What a run has met so far. Only the count functions below change it, and the exit status is
// made from it in one place.
struct run_tally {
  // Generate mode: a check line was printed. Check mode: a check file yielded a check line.
  bool any_found = false;
  // Something named could not be opened or read, or a path could not be recorded.
  bool unreadable = false;
  // A check line did not verify.
  bool check_failed = false;
  // Standard output could not be written.
  bool output_failed = false;
};

void count_path(run_tally& tally, path_outcome outcome);
void count_check_line(run_tally& tally, line_outcome outcome);
void count_check_file(run_tally& tally, read_outcome outcome);
// A file argument that names nothing there, or a directory that could not be searched.
void count_unopened_argument(run_tally& tally);
void count_output_failure(run_tally& tally);

// The status of a run that reached its end: 0 only when something was found and all went well.
exit_status final_status(const run_tally& tally);

#endif
