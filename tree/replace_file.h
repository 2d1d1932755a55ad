// The atomic rewrite of a check file, as each platform does it.
#ifndef DRAVIK_REPLACE_FILE_H
#define DRAVIK_REPLACE_FILE_H

#include <string>

namespace platform {

// Replaces what the file at `path` holds (the file itself where `path` is a link to it) with
// `content`, atomically: a new file beside it gets `content`, is flushed to disk, takes the old
// file's permissions where the system lets it, and is renamed over it. Empty when done; otherwise
// what failed, with the old file left as it was and the new one removed. Nothing is allocated
// while the new file exists, so that memory that runs out cannot leave it behind.
std::string replace_file(const std::string& path, const std::string& content);

}  // namespace platform

#endif
