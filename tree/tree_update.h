// dravik-tree --update=LIST: the check file LIST brought up to date with the trees under the
// PATHs, reading only the files that it does not name.
#ifndef DRAVIK_TREE_UPDATE_H
#define DRAVIK_TREE_UPDATE_H

#include "tree_options.h"
#include "tree_walk.h"

// Rewrites the check file `options.update_list` in place and atomically, or leaves it as it was;
// reports on standard error and writes nothing to standard output. Returns the exit status.
int run_update(const tree_options& options, const walk_options& walk);

#endif
