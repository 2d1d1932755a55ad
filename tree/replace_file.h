// The atomic rewrite of a check file, as each platform does it.
#ifndef DRAVIK_REPLACE_FILE_H
#define DRAVIK_REPLACE_FILE_H

#include <string>

namespace platform {

// Replaces what the file at `path` holds (the file itself where `path` is a link to it) with
// `content`, atomically: a new file beside it gets `content`, is flushed to disk, takes the old
// file's permissions where the system lets it, and is renamed over it. Empty when done; otherwise
// what failed, with the old file left as it was and the new one removed. Nothing is allocated
// while the new file exists, so that memory that runs out cannot leave it behind; where the system
// lets it, the new file has no name until it is complete, and otherwise SIGINT, SIGTERM and SIGHUP
// remove it before they end the process. Its name is a short one of its own, so that the old
// file's name may have any length the system takes.
std::string replace_file(const std::string& path, const std::string& content);

// The same, where the file at `path` may not exist yet: it is then made, with the mode that the
// umask leaves of 0666.
std::string write_file(const std::string& path, const std::string& content);

// Whether the file at `path` is a new file that replace_file(`list`), in this version or an older
// one, may have left when the process was killed: one with such a name beside the file that it
// replaces. Decided by the name first, so that most files cost no call to the system.
bool is_replace_leftover(const std::string& list, const std::string& path);

}  // namespace platform

#endif
