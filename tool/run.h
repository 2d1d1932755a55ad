#ifndef DRAVIK_RUN_H
#define DRAVIK_RUN_H

// The program: settles the mode from the options, expands every file argument and handles each
// matching path in that mode. Returns the exit status.
int run(int argc, char** argv);

#endif
