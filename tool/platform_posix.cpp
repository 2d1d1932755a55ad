#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform.h"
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

// A name without wildcards is looked up directly, not by scanning its directory, so that a long
// list of names expanded by the shell costs one lookup each.
void find_named_entry(const std::string& directory, const std::string& component,
                      const std::function<void(const std::string&)>& on_name) {
  const std::string path = directory + component;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      on_name(component);
    }
  } else if (lstat(path.c_str(), &st) == 0) {
    on_name(component);
  }
}

}  // namespace

bool is_path_separator(char c) {
  return c == '/';
}

std::size_t drive_part_length(const std::string&) {
  return 0;
}

void find_entries(const std::string&, const std::string& directory, const std::string& component,
                  const std::function<void(const std::string&)>& on_name) {
  if (component.empty()) {
    return;
  }
  if (!has_wildcard(component)) {
    find_named_entry(directory, component, on_name);
    return;
  }
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      continue;
    }
    if (wildcard_match(component, name) && !is_directory_entry(dir, entry)) {
      on_name(name);
    }
  }
  closedir(dir);
}

bool is_directory(std::FILE* file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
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

}  // namespace platform
