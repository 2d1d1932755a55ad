#ifndef DRAVIK_RUN_H
#define DRAVIK_RUN_H

#include "run_tally.h"

// The program: settles the mode from the options, expands every file argument and handles each
// matching path in that mode. Leaves standard output open, so that a caller in the same process
// can go on writing.
run_tally run_files(int argc, char** argv);

// The whole process: `run_files`, then standard output closed and checked. Returns the exit
// status.
int run(int argc, char** argv);

#endif
