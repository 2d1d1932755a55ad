// Files that dravik-tree writes itself on POSIX systems: a file's contents replaced atomically, by
// a new file in the same directory, written, flushed to disk and renamed over the old one, so that
// a reader or a crash sees the old contents or the new ones, never a part; and the line end of
// text.
//
// Where the system has them (Linux), the new file has no name until it is complete (O_TMPFILE),
// and is then linked to a name of its own for the rename, with SIGINT, SIGTERM and SIGHUP held
// back until the name is gone again: a process killed at any moment leaves nothing. Elsewhere it
// is made with that name, which those three signals remove before they end the process. The name
// is short, whatever the length of the old file's: it is no suffix to it, which a name of 245
// bytes or more would push past the system's limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"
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

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The new file's name while it has one: the prefix and six letters or digits. Older versions
// named it after the old file: its name, ".new-" and six letters or digits.
constexpr char new_file_prefix[] = ".dravik-tree.new-";
constexpr char old_new_file_infix[] = ".new-";
constexpr std::size_t new_file_random = 6;
constexpr std::size_t new_file_name_length = sizeof new_file_prefix - 1 + new_file_random;

bool is_random_part(const char* text, std::size_t size) {
  if (size != new_file_random) {
    return false;
  }
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// What the handler of the signals that end the process removes: the new file's name in its
// directory, while `has_name` is set. Both are set and cleared with those signals held back on
// the thread; one thread at a time replaces a file.
int new_file_directory = -1;
char new_file_name[new_file_name_length + 1];
std::atomic<bool> has_name{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];
// What each did before the handler was set, which it does again once the name is removed.
struct sigaction previous_actions[ending_signal_count];

void remove_new_file_and_end(int number) {
  const int error = errno;
  if (has_name.load()) {
    unlinkat(new_file_directory, new_file_name, 0);
    has_name.store(false);
  }
  for (std::size_t i = 0; i < ending_signal_count; ++i) {
    if (ending_signals[i] == number) {
      sigaction(number, &previous_actions[i], nullptr);
    }
  }
  // Delivered as the handler returns, with the action it had before: as a rule the default one,
  // which ends the process with the signal's status.
  raise(number);
  errno = error;
}

// While it lives, the signals that end the process remove the new file's name first. A signal
// that is ignored (as nohup ignores SIGHUP) stays ignored.
class removal_on_signals {
 public:
  explicit removal_on_signals(int directory) {
    new_file_directory = directory;
    struct sigaction handler {};
    handler.sa_handler = remove_new_file_and_end;
    sigemptyset(&handler.sa_mask);
    for (const int number : ending_signals) {
      sigaddset(&handler.sa_mask, number);
    }
    for (std::size_t i = 0; i < ending_signal_count; ++i) {
      set_[i] = sigaction(ending_signals[i], nullptr, &previous_actions[i]) == 0 &&
                previous_actions[i].sa_handler != SIG_IGN &&
                sigaction(ending_signals[i], &handler, nullptr) == 0;
    }
  }
  ~removal_on_signals() {
    for (std::size_t i = 0; i < ending_signal_count; ++i) {
      if (set_[i]) {
        sigaction(ending_signals[i], &previous_actions[i], nullptr);
      }
    }
  }
  removal_on_signals(const removal_on_signals&) = delete;
  removal_on_signals& operator=(const removal_on_signals&) = delete;

 private:
  bool set_[ending_signal_count];
};

// While it lives, the signals that end the process wait on this thread: a name is given or taken
// together with `has_name`.
class ending_signals_held {
 public:
  ending_signals_held() {
    sigset_t held;
    sigemptyset(&held);
    for (const int number : ending_signals) {
      sigaddset(&held, number);
    }
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~ending_signals_held() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  ending_signals_held(const ending_signals_held&) = delete;
  ending_signals_held& operator=(const ending_signals_held&) = delete;

 private:
  sigset_t previous_;
};

// A fresh random part of `new_file_name`. Not secret: the name is only taken where it is free.
void choose_new_file_name() {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t counter = 0;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t state = static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                        (static_cast<std::uint64_t>(getpid()) << 20) ^ (++counter << 50);
  std::memcpy(new_file_name, new_file_prefix, sizeof new_file_prefix - 1);
  for (std::size_t i = sizeof new_file_prefix - 1; i < new_file_name_length; ++i) {
    // One step of splitmix64 for each letter.
    state += 0x9E3779B97F4A7C15U;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
    z ^= z >> 31;
    new_file_name[i] = letters[z % (sizeof letters - 1)];
  }
  new_file_name[new_file_name_length] = '\0';
}

// Names tried before giving up, each taken by another file.
constexpr unsigned name_attempts = 100;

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

// The new file's mode as it is made: the owner's alone until it takes the old file's; a file that
// replaces none has the mode that the umask leaves of 0666, as any file the user makes.
mode_t new_file_mode(const struct stat* old) {
  return old != nullptr ? S_IRUSR | S_IWUSR : 0666;
}

// `content` in the new file, then the old file's owner and mode where the system lets them be
// given (another user's file cannot be given away, and some file systems keep neither; the set-ID
// bits only with the owner, and after the writes, which would clear them), all flushed to disk.
// 0 when done, otherwise the error.
int fill_new_file(int fd, const struct stat* old, const std::string& content) {
  if (!write_all(fd, content.data(), content.size())) {
    return errno;
  }
  if (old != nullptr) {
    const bool same_owner = fchown(fd, old->st_uid, old->st_gid) == 0;
    fchmod(fd, old->st_mode & (same_owner ? 07777 : 0777));
  }
  return fsync(fd) == 0 ? 0 : errno;
}

// Closes the new file `fd`, which has the name `new_file_name`, and renames it over `name`; on any
// failure removes it. 0 when done, otherwise the error (`error` when one came before).
int rename_new_file(int fd, int directory, const char* name, int error) {
  const ending_signals_held held;
  if (close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && renameat(directory, new_file_name, directory, name) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlinkat(directory, new_file_name, 0);
  }
  has_name.store(false);
  return error;
}

// The new file made with its name at once. 0 when it replaced `name`, otherwise the error.
int replace_through_named_file(int directory, const char* name, const struct stat* old,
                               const std::string& content) {
  const removal_on_signals removal(directory);
  int fd = -1;
  int error = EEXIST;
  {
    const ending_signals_held held;
    for (unsigned attempt = 0; attempt < name_attempts && error == EEXIST; ++attempt) {
      choose_new_file_name();
      fd = openat(directory, new_file_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  new_file_mode(old));
      error = fd < 0 ? errno : 0;
    }
    has_name.store(fd >= 0);
  }
  if (fd < 0) {
    return error;
  }
  return rename_new_file(fd, directory, name, fill_new_file(fd, old, content));
}

#ifdef O_TMPFILE

// What came of the unnamed new file.
enum class unnamed_outcome {
  replaced,
  failed,
  // The system or its file system makes no unnamed files, or cannot give one a name: nothing
  // was left, and a named file is to be made instead.
  unavailable,
};

// Gives the unnamed file `fd` the name `new_file_name`: by the file itself where the system lets
// any process do that (Linux 6.10 on, or a process that may read any file), otherwise through its
// entry in /proc. 0, or the error.
int link_unnamed_file(int fd, int directory) {
  if (linkat(fd, "", directory, new_file_name, AT_EMPTY_PATH) == 0) {
    return 0;
  }
  char entry[32];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, entry, directory, new_file_name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

unnamed_outcome replace_through_unnamed_file(int directory, const char* name,
                                             const struct stat* old, const std::string& content,
                                             int& error) {
  const int fd = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, new_file_mode(old));
  if (fd < 0) {
    // Older systems take O_TMPFILE for O_DIRECTORY (EISDIR), or know none of it (EINVAL).
    error = errno;
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL ? unnamed_outcome::unavailable
                                                                     : unnamed_outcome::failed;
  }
  error = fill_new_file(fd, old, content);
  if (error != 0) {
    close(fd);
    return unnamed_outcome::failed;
  }
  // Named only while the signals that end the process wait, which then find it gone.
  const ending_signals_held held;
  error = EEXIST;
  for (unsigned attempt = 0; attempt < name_attempts && error == EEXIST; ++attempt) {
    choose_new_file_name();
    error = link_unnamed_file(fd, directory);
  }
  if (error != 0) {
    close(fd);
    return error == EEXIST ? unnamed_outcome::failed : unnamed_outcome::unavailable;
  }
  error = rename_new_file(fd, directory, name, 0);
  return error == 0 ? unnamed_outcome::replaced : unnamed_outcome::failed;
}

#endif

// Opened to make files in and to be flushed; a directory that may be written but not read (mode
// 0733) is still reached for its names.
int open_directory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) {
    return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
#endif
  return fd;
}

// replace_file, or with `may_make` write_file.
std::string write_over(const std::string& path, const std::string& content, bool may_make) {
  const std::string target = final_target(path);
  const std::string name = name_of(target);
  const int directory = open_directory(directory_of(target));
  if (directory < 0) {
    return std::strerror(errno);
  }
  // The old file as it is in the directory opened, whose entry the rename replaces.
  struct stat old_status;
  const struct stat* old = &old_status;
  if (fstatat(directory, name.c_str(), &old_status, 0) != 0) {
    const int error = errno;
    if (!may_make || error != ENOENT) {
      close(directory);
      return std::strerror(error);
    }
    old = nullptr;
  }
  int error = 0;
#ifdef O_TMPFILE
  if (replace_through_unnamed_file(directory, name.c_str(), old, content, error) ==
      unnamed_outcome::unavailable) {
    error = replace_through_named_file(directory, name.c_str(), old, content);
  }
#else
  error = replace_through_named_file(directory, name.c_str(), old, content);
#endif
  // The rename is made durable with its directory; it has happened either way.
  if (error == 0) {
    fsync(directory);
  }
  close(directory);
  return error == 0 ? std::string() : std::strerror(error);
}

}  // namespace

std::string replace_file(const std::string& path, const std::string& content) {
  return write_over(path, content, false);
}

std::string write_file(const std::string& path, const std::string& content) {
  return write_over(path, content, true);
}

bool is_replace_leftover(const std::string& list, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  const std::size_t size = path.size() - static_cast<std::size_t>(name - path.c_str());
  const std::size_t prefix = sizeof new_file_prefix - 1;
  const bool own = size > prefix && std::memcmp(name, new_file_prefix, prefix) == 0 &&
                   is_random_part(name + prefix, size - prefix);
  // Older versions' name, to be compared with the old file's once the rest of it fits.
  const std::size_t infix = sizeof old_new_file_infix - 1;
  const bool older =
      size > infix + new_file_random &&
      std::memcmp(name + size - new_file_random - infix, old_new_file_infix, infix) == 0 &&
      is_random_part(name + size - new_file_random, new_file_random);
  if (!own && !older) {
    return false;
  }
  const std::string target = final_target(list);
  if (!own && name_of(target) + old_new_file_infix != std::string(name, size - new_file_random)) {
    return false;
  }
  return same_file(identify(directory_of(target)), identify(directory_of(path)));
}

const char* text_line_end() {
  return "\n";
}

}  // namespace platform
