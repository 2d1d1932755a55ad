// Whether a check line's file is gone, as the walks of an audit's roots find what its path holds:
// the rule by which an update drops a line, told of one line by looking at its path alone, so
// that an audit knows its lines gone as it checks them, before its walks come to them.
//
// A line's file is gone when its path lies in a walked root (lexically, see path_spelling.h),
// the exclusions do not leave it out, and the walk would find no regular file there: nothing, a
// directory, a link that the walk does not follow, a FIFO, a socket or a device. What the walk
// would not know is never gone: what lies below a link it does not follow, below a directory it
// cannot open or does not enter as it is on another file system, or below a root that is not
// there. Where roots overlap, the file is gone only as every root that holds it finds it.
#ifndef DRAVIK_GONE_FROM_WALK_H
#define DRAVIK_GONE_FROM_WALK_H

#include <string>
#include <vector>

#include "tree_walk.h"
#include "walk_platform.h"

struct walked_roots {
  std::vector<std::string> roots;
  walk_options walk;
};

// `seen`, when given, is what the path holds, its last link not followed, as looked at already
// (platform::look_at_entry); otherwise it is looked at here, for the lines the walks hold.
bool is_gone_from_walks(const walked_roots& walks, const std::string& path,
                        const platform::entry_kind* seen);

#endif
