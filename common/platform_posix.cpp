#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "out_of_resources.h"
#include "platform.h"
#include "posix_file_status.h"
#include "wildcard_match.h"

namespace platform {

namespace {

// No entry counts as hidden or system here, so a directory is never yielded. Links are followed;
// a dangling link is yielded, to fail at opening.
bool is_directory_entry(DIR* dir, const dirent* entry) {
  if (entry->d_type == DT_DIR) {
    return true;
  }
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
    return false;
  }
  struct stat st;
  return fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// True when a component of `path` is longer than any name can be, so that the path names nothing.
bool has_impossible_name(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    if (end - start > NAME_MAX) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Only a missing entry or directory part (or one that names a file), or a name too long to
// exist, counts as not found; any other failure means that what is there could not be looked at.
// A whole path too long for one system call may still name an existing directory.
search_result failed_search(int error, const std::string& path) {
  end_if_out_of_resources(error);
  const bool names_nothing =
      error == ENOENT || error == ENOTDIR || (error == ENAMETOOLONG && has_impossible_name(path));
  return names_nothing ? search_result::not_found : search_result::denied;
}

// A name without wildcards is looked up directly, not by scanning its directory, so that a long
// list of names expanded by the shell costs one lookup each. An empty component names the
// directory itself.
search_result find_named_entry(const std::string& directory, const std::string& component,
                               const std::function<void(const std::string&)>& on_name) {
  if (directory.empty() && component.empty()) {
    return search_result::searched;
  }
  const std::string path = directory + component;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      on_name(component);
    }
    return search_result::searched;
  }
  // A dangling link is yielded, to fail at opening.
  if (lstat(path.c_str(), &st) == 0) {
    on_name(component);
    return search_result::searched;
  }
  return failed_search(errno, path);
}

// Whether O_NOATIME is still to be tried: set once at start-up, cleared by the first refusal, read
// by every worker.
std::atomic<bool> without_access_time{false};

// `open_once` with O_NOATIME while it is to be tried, again without it where it is refused.
template <typename opening>
int open_keeping_access_time(int flags, const opening& open_once) {
#ifdef O_NOATIME
  if (without_access_time.load(std::memory_order_relaxed)) {
    const int fd = open_once(flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) {
      return fd;
    }
    without_access_time.store(false, std::memory_order_relaxed);
  }
#endif
  return open_once(flags);
}

}  // namespace

void keep_access_times() {
#ifdef O_NOATIME
  without_access_time.store(true);
#endif
}

int open_to_read(const char* path, int flags) {
  return open_keeping_access_time(flags, [path](int with) { return open(path, with); });
}

int open_to_read_at(int directory, const char* name, int flags) {
  return open_keeping_access_time(
      flags, [directory, name](int with) { return openat(directory, name, with); });
}

bool is_path_separator(char c) {
  return c == '/';
}

std::size_t drive_part_length(const std::string&) {
  return 0;
}

search_result find_entries(const std::string&, const std::string& directory,
                           const std::string& component,
                           const std::function<void(const std::string&)>& on_name) {
  if (!has_wildcard(component)) {
    return find_named_entry(directory, component, on_name);
  }
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    return failed_search(errno, directory);
  }
  search_result result = search_result::searched;
  for (;;) {
    // Only errno tells the end of the listing from a failed read.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        end_if_out_of_resources(errno);
        result = search_result::denied;
      }
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      continue;
    }
    if (wildcard_match(component, name) && !is_directory_entry(dir, entry)) {
      on_name(name);
    }
  }
  closedir(dir);
  return result;
}

// No limit of the tool's own: the system refuses a path that it cannot take.
std::size_t max_path_length() {
  return std::string::npos;
}

// The system's own limit on one call holds for every command; the walk goes below it by itself.
void reach_any_path_length() {}

file_identity identify(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? identity_of(st) : file_identity{};
}

bool regular_file_size(const std::string& path, std::uint64_t& size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Asked afresh each time: standard output can be another file by the next call in the same
// process.
bool is_standard_output(const std::string& path) {
  const file_identity out = standard_output_identity();
  return out.known && same_file(identify(path), out);
}

void end_if_out_of_resources(int error) {
  if (error == ENOMEM) {
    report_out_of_memory();
  }
  if (error == EMFILE || error == ENFILE) {
    report_out_of_descriptors();
  }
}

file_identity stream_identity(std::FILE* stream) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) {
    return {};
  }
  return identity_of(st);
}

file_identity standard_output_identity() {
  return stream_identity(stdout);
}

bool open_raw_input(const std::string& path, raw_input& file) {
  const int fd = open_to_read(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    end_if_out_of_resources(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  file.handle = fd;
  return true;
}

std::ptrdiff_t read_raw_input(raw_input file, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(static_cast<int>(file.handle), buffer, size);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

file_identity input_identity(raw_input file) {
  struct stat st;
  return fstat(static_cast<int>(file.handle), &st) == 0 ? identity_of(st) : file_identity{};
}

bool input_size_and_time(raw_input file, std::uint64_t& size, std::int64_t& modified_ns) {
  struct stat st;
  if (fstat(static_cast<int>(file.handle), &st) != 0) {
    return false;
  }
  constexpr std::int64_t ns_per_second = 1000000000;
  const std::int64_t seconds = st.st_mtim.tv_sec;
  if (seconds > INT64_MAX / ns_per_second - 1 || seconds < INT64_MIN / ns_per_second + 1) {
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  modified_ns = seconds * ns_per_second + st.st_mtim.tv_nsec;
  return true;
}

void close_raw_input(raw_input file) {
  close(static_cast<int>(file.handle));
}

// Standard error is unbuffered by the C library's default. A block of standard output is a page,
// and no more than a pipe takes in one piece, so that a reader of a pipe never gets part of one.
std::size_t set_up_standard_streams() {
  return is_terminal(stdout) ? 0 : 4096;
}

bool write_standard_output(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, text, size);
    if (written > 0) {
      text += written;
      size -= static_cast<std::size_t>(written);
    } else if (written == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

std::string program_path(const char* argv0) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      return argv0;
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool is_terminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

std::size_t terminal_width(std::FILE* stream) {
  struct winsize size;
  return ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace platform
