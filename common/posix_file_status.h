// What the POSIX platform files read from a file's status: its identity and its kind.
#ifndef DRAVIK_POSIX_FILE_STATUS_H
#define DRAVIK_POSIX_FILE_STATUS_H

#include <sys/stat.h>

#include "platform.h"

namespace platform {

inline file_identity identity_of(const struct stat& st) {
  file_identity id;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  id.known = true;
  return id;
}

inline entry_kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) {
    return entry_kind::regular;
  }
  if (S_ISDIR(mode)) {
    return entry_kind::directory;
  }
  if (S_ISLNK(mode)) {
    return entry_kind::link;
  }
  return entry_kind::special;
}

// Ends the run when `error` says that memory or descriptors ran out: such a failure is never
// what the file or directory is.
void end_if_out_of_resources(int error);

}  // namespace platform

#endif
