// Files that dravik-tree writes itself on POSIX systems: a file's contents replaced atomically, by
// a new file in the same directory, written, flushed to disk and renamed over the old one, so that
// a reader or a crash sees the old contents or the new ones, never a part; and the line end of
// text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "replace_file.h"

namespace platform {

namespace {

// The file that `path` leads to: a rename over a link would replace the link.
std::string final_target(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return path;
  }
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return path;
  }
  std::string target = resolved;
  std::free(resolved);
  return target;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (written == 0) {
        errno = ENOSPC;
      }
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::string replace_file(const std::string& path, const std::string& content) {
  const std::string target = final_target(path);
  struct stat old;
  if (stat(target.c_str(), &old) != 0) {
    return std::strerror(errno);
  }
  const std::string directory = directory_of(target);
  std::string temporary = target + ".new-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    return std::strerror(errno);
  }
  // The old file's owner and mode, where the system lets them be given (another user's file
  // cannot be given away, and some file systems keep neither); the set-ID bits only with the owner.
  const bool same_owner = fchown(fd, old.st_uid, old.st_gid) == 0;
  fchmod(fd, old.st_mode & (same_owner ? 07777 : 0777));
  int error = 0;
  if (!write_all(fd, content.data(), content.size()) || fsync(fd) != 0) {
    error = errno;
  }
  if (close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlink(temporary.c_str());
    return std::strerror(error);
  }
  // The rename is made durable with its directory; it has happened either way.
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

const char* text_line_end() {
  return "\n";
}

}  // namespace platform
