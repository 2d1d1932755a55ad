#ifndef DRAVIK_RUN_TALLY_H
#define DRAVIK_RUN_TALLY_H

#include "exit_status.h"

// What a run has met so far; the exit status is made from it in one place.
struct run_tally {
  // Generate mode: a check line was printed. Check mode: a check file yielded a check line.
  bool any_found = false;
  // A file or check file could not be opened or read, or a path could not be recorded.
  bool unreadable = false;
  // A check line did not verify.
  bool check_failed = false;
  // Standard output could not be written.
  bool output_failed = false;
};

// The status of a run that reached its end: 0 only when something was found and all went well.
inline exit_status final_status(const run_tally& tally) {
  const bool trouble =
      !tally.any_found || tally.unreadable || tally.check_failed || tally.output_failed;
  return trouble ? exit_trouble : exit_ok;
}

#endif
