#ifndef DRAVIK_CHECK_MODE_H
#define DRAVIK_CHECK_MODE_H

#include <string>

#include "run_tally.h"

// Verifies every check line of the check file at `path`, in file order, each named file digested
// afresh: "OK: %s\n" on standard output or the three-line FAILED report on standard error. A named
// file that cannot be read never reports OK. Returns true when the file held a check line.
bool verify_check_file(const std::string& path, run_tally& tally);

#endif
