#ifndef DRAVIK_TREE_RUN_H
#define DRAVIK_TREE_RUN_H

// The program: reads the options, then records every tree named or verifies every check file
// named, on all cores, and returns the exit status.
int run_tree(int argc, char** argv);

#endif
