#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform.h"
#include "report.h"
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
// Memory or handles that ran out end the run: such a failure is never what the file or directory
// is.
void end_if_out_of_resources(DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) {
    report_out_of_memory();
  }
  if (error == ERROR_TOO_MANY_OPEN_FILES) {
    report_out_of_descriptors();
  }
}

search_result failed_search(DWORD error) {
  end_if_out_of_resources(error);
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

// A file is known by its volume's serial number and its index on that volume.
namespace {

file_identity identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  file_identity id;
  if (GetFileInformationByHandle(handle, &information)) {
    id.volume = information.dwVolumeSerialNumber;
    id.index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    id.known = true;
  }
  return id;
}

}  // namespace

// Opened for no access at all, with backup semantics, so that directories open too.
file_identity identify(const std::string& path) {
  if (path.size() > longest_path) {
    return {};
  }
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return {};
  }
  const file_identity id = identity_of(handle);
  CloseHandle(handle);
  return id;
}

bool regular_file_size(const std::string& path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.size() > longest_path ||
      !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

file_identity standard_output_identity() {
  const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  if (out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK) {
    return {};
  }
  BY_HANDLE_FILE_INFORMATION out_info;
  if (!GetFileInformationByHandle(out, &out_info) ||
      (out_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  return identity_of(out);
}

bool is_standard_output(const std::string& path) {
  const file_identity out = standard_output_identity();
  return out.known && same_file(identify(path), out);
}

// Standard output goes past the C runtime, whose text mode puts in each CR through a small buffer
// of its own and so hands a longer text to the system in several writes.
std::size_t set_up_standard_streams() {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return _isatty(_fileno(stdout)) ? 0 : 512;
}

bool write_standard_output(const char* text, std::size_t size) {
  const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  if (out == INVALID_HANDLE_VALUE) {
    return false;
  }
  // Room for 4096 bytes that are all newlines.
  char stored[2 * 4096];
  while (size > 0) {
    DWORD length = 0;
    std::size_t taken = 0;
    for (; taken < size && length + 2 <= sizeof stored; ++taken) {
      if (text[taken] == '\n') {
        stored[length++] = '\r';
      }
      stored[length++] = text[taken];
    }
    for (DWORD done = 0; done < length;) {
      DWORD written = 0;
      if (!WriteFile(out, stored + done, length - done, &written, nullptr) || written == 0) {
        return false;
      }
      done += written;
    }
    text += taken;
    size -= taken;
  }
  return true;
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

bool open_raw_input(const std::string& path, raw_input& file) {
  // A directory does not open without backup semantics, and so counts as a file that cannot be.
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

std::ptrdiff_t read_raw_input(raw_input file, void* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
  if (ReadFile(reinterpret_cast<HANDLE>(file.handle), buffer, asked, &got, nullptr)) {
    return static_cast<std::ptrdiff_t>(got);
  }
  // A pipe whose writer has closed it has reached its end.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void close_raw_input(raw_input file) {
  CloseHandle(reinterpret_cast<HANDLE>(file.handle));
}

// Every thread of a process shares its handle table, and workers keep no handles between jobs.
void start_worker() {}
void stop_worker() {}

bool is_terminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

std::size_t terminal_width(std::FILE* stream) {
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) {
    return 0;
  }
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

entry_kind look_up(const std::string& path) {
  const DWORD attributes =
      path.size() > longest_path ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return entry_kind::missing;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::directory : entry_kind::regular;
}

// A directory is walked by its path: the search of one longer than the file functions take fails,
// and is reported. Files are opened by their paths too, and what was opened is checked.
struct walk_place {
  bool follow_links = false;
  file_identity identity;
};

struct walk_directory {
  std::string path;
  walk_place_ref place;
};

void walk_directory_closer::operator()(walk_directory* directory) const {
  delete directory;
}

namespace {

// Only symbolic links, junctions and mount points count as links: other reparse points
// (deduplicated or cloud files, say) are the files they seem.
bool is_link_tag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

entry_kind kind_of(const WIN32_FIND_DATAA& entry, bool follow_links) {
  const bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                    is_link_tag(entry.dwReserved0);
  if (link && !follow_links) {
    return entry_kind::link;
  }
  return directory ? entry_kind::directory : entry_kind::regular;
}

// The path of `name` in the directory at `directory`, which may end in a separator or be a drive.
std::string path_below(const std::string& directory, const std::string& name) {
  const bool joined =
      is_path_separator(directory.back()) || drive_part_length(directory) == directory.size();
  return joined ? directory + name : directory + "\\" + name;
}

walk_directory_handle walk_directory_at(std::string path, bool follow_links) {
  if (path.size() + 2 > longest_path) {
    return nullptr;
  }
  walk_directory_handle directory(new walk_directory);
  auto place = std::make_shared<walk_place>();
  place->follow_links = follow_links;
  place->identity = identify(path);
  directory->place = std::move(place);
  directory->path = std::move(path);
  return directory;
}

// The reparse tag of an opened file, 0 when it is no reparse point.
DWORD reparse_tag(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return 0;
  }
  return tag.ReparseTag;
}

HANDLE open_for_reading(const std::string& path, DWORD flags) {
  return CreateFileA(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr);
}

}  // namespace

walk_directory_handle open_walk_root(const std::string& path, bool follow_links) {
  return look_up(path) == entry_kind::directory ? walk_directory_at(path, follow_links) : nullptr;
}

walk_directory_handle open_walk_subdirectory(walk_directory& parent, const directory_entry& entry) {
  return walk_directory_at(path_below(parent.path, entry.name), parent.place->follow_links);
}

file_identity directory_identity(const walk_directory& directory) {
  return directory.place->identity;
}

walk_place_ref directory_place(const walk_directory& directory) {
  return directory.place;
}

bool read_walk_directory(walk_directory& directory, std::vector<directory_entry>& entries) {
  const std::string pattern = path_below(directory.path, "*");
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    end_if_out_of_resources(error);
    // The root of a drive has no "." to find.
    return error == ERROR_FILE_NOT_FOUND;
  }
  const bool follow_links = directory.place->follow_links;
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") {
      entries.push_back({name, kind_of(entry, follow_links), {}});
    }
  } while (FindNextFileA(search, &entry));
  const DWORD error = GetLastError();
  FindClose(search);
  end_if_out_of_resources(error);
  return error == ERROR_NO_MORE_FILES;
}

// Opened by its path as it is now, with backup semantics so that a directory swapped in opens
// too and is told apart; a link is opened as itself unless the walk follows links.
walked_open open_walked_file(const walk_place_ref& directory, const std::string&,
                             const std::string& path, raw_input& file, file_identity& identity) {
  const bool follow = directory == nullptr || directory->follow_links;
  if (path.size() > longest_path) {
    return walked_open::cannot_open;
  }
  HANDLE handle = open_for_reading(
      path, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
  const DWORD tag = handle != INVALID_HANDLE_VALUE && !follow ? reparse_tag(handle) : 0;
  if (tag != 0) {
    CloseHandle(handle);
    if (is_link_tag(tag)) {
      return walked_open::link;
    }
    // Another kind of reparse point is read through, as the file it seems.
    handle = open_for_reading(path, FILE_FLAG_BACKUP_SEMANTICS);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    end_if_out_of_resources(GetLastError());
    return walked_open::cannot_open;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return walked_open::not_regular;
  }
  identity = identity_of(handle);
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  return walked_open::opened;
}

}  // namespace platform
