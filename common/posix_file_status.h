// What the POSIX platform files read from a file's status: its identity.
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

// Ends the run when `error` says that memory or descriptors ran out: such a failure is never
// what the file or directory is.
void end_if_out_of_resources(int error);

}  // namespace platform

#endif
