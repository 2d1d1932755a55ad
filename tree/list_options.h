// What --files-from, --null and --range may be given with.
#ifndef DRAVIK_LIST_OPTIONS_H
#define DRAVIK_LIST_OPTIONS_H

#include "tree_options.h"

// Ends the process with status 1, as a bad option does, where they meet an option or a PATH that
// they leave no meaning to. `sharded`: --shard was given.
void refuse_list_option_conflicts(const tree_options& options, bool sharded);

#endif
