#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <vector>

#include "platform.h"
#include "wildcard_match.h"

namespace platform {

namespace {

// MAX_PATH less its terminating NUL: what the ANSI file functions take without the long-path
// opt-in.
constexpr std::size_t longest_path = MAX_PATH - 1;

// Directories come with the files only when hidden or system: then they are yielded, to fail at
// opening. "." and ".." are plain directories.
bool is_yielded(DWORD attributes) {
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return !directory || (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// Only a missing entry or directory part, a directory part that names a file, or a name that
// cannot exist counts as not found; any other failure means that what is there could not be
// looked at.
search_result failed_search(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return search_result::not_found;
    case ERROR_NO_MORE_FILES:
      return search_result::searched;
    default:
      return search_result::denied;
  }
}

// An argument that ends in a separator, or is a drive alone, names a directory: nothing to yield,
// but it must be there.
search_result look_up_directory(const std::string& directory) {
  if (directory.empty()) {
    return search_result::searched;
  }
  const DWORD attributes = GetFileAttributesA(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return failed_search(GetLastError());
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? search_result::searched
                                                      : search_result::not_found;
}

}  // namespace

bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

std::size_t drive_part_length(const std::string& argument) {
  return argument.size() >= 2 && argument[1] == ':' ? 2 : 0;
}

std::size_t max_path_length() {
  return longest_path;
}

// The search's own matching decides: no case distinction, short names taking part, and the
// name yielded is the one the directory stores.
search_result find_entries(const std::string& pattern, const std::string& directory,
                           const std::string& component,
                           const std::function<void(const std::string&)>& on_name) {
  if (component.empty()) {
    return look_up_directory(directory);
  }
  // The search takes no longer pattern, and its failure cannot tell an existing directory from a
  // missing one: silence would pass whatever the directory holds for checked.
  if (pattern.size() > longest_path && has_wildcard(component)) {
    return search_result::denied;
  }
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    return failed_search(GetLastError());
  }
  do {
    if (is_yielded(entry.dwFileAttributes)) {
      on_name(entry.cFileName);
    }
  } while (FindNextFileA(search, &entry));
  const search_result result = failed_search(GetLastError());
  FindClose(search);
  return result == search_result::searched ? result : search_result::denied;
}

// ReadFile hands over what a pipe holds, where the C runtime's text and buffering layers would
// wait for more. The end of a pipe's writer is its end of file.
std::ptrdiff_t read_available(std::FILE* file, void* buffer, std::size_t size) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  DWORD got = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(size), &got, nullptr)) {
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

// A file is known by its volume's serial number and its index on that volume.
bool is_standard_output(const std::string& path) {
  const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  BY_HANDLE_FILE_INFORMATION out_info;
  if (out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(out, &out_info) ||
      (out_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || path.size() > longest_path) {
    return false;
  }
  const HANDLE file =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool same = GetFileInformationByHandle(file, &info) &&
                    info.dwVolumeSerialNumber == out_info.dwVolumeSerialNumber &&
                    info.nFileIndexHigh == out_info.nFileIndexHigh &&
                    info.nFileIndexLow == out_info.nFileIndexLow;
  CloseHandle(file);
  return same;
}

bool is_directory(std::FILE* file) {
  struct _stat64 st;
  return _fstat64(_fileno(file), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

// The C runtime's "line buffering" is full buffering, so a console gets every write at once.
void set_up_standard_streams() {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (_isatty(_fileno(stdout))) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    std::setvbuf(stdout, nullptr, _IOFBF, 512);
  }
}

// The buffer grows until the whole path fits: a path cut at the buffer's end would still look
// like one.
std::string program_path(const char* argv0) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return argv0;
    }
    if (length < buffer.size()) {
      return std::string(buffer.data(), length);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
