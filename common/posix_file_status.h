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

// open and openat for reading, with O_NOATIME once keep_access_times was called and while the
// system has not refused it: a refusal (EPERM: another user's file, without CAP_FOWNER) opens the
// file again without it, and no later opening of the run tries it again.
int open_to_read(const char* path, int flags);
int open_to_read_at(int directory, const char* name, int flags);

// Ends the run when `error` says that memory or descriptors ran out: such a failure is never
// what the file or directory is.
void end_if_out_of_resources(int error);

}  // namespace platform

#endif
