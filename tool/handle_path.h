// What a run does with each path that a file argument matches, in either mode: the work, its
// report and its count.
#ifndef DRAVIK_HANDLE_PATH_H
#define DRAVIK_HANDLE_PATH_H

#include <string>

#include "run_tally.h"

// Generate mode: the check line of the file at `path`, or why it gets none.
void generate_path(const std::string& path, run_tally& tally);

// Check mode: every check line of the check file at `path`, verified.
void check_path(const std::string& path, run_tally& tally);

#endif
