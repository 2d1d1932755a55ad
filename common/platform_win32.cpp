#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "out_of_resources.h"
#include "platform.h"
#include "wildcard_match.h"
#include "win32_files.h"

namespace platform {

namespace {

// MAX_PATH less its terminating NUL: what the ANSI file functions take without the long-path
// opt-in.
constexpr std::size_t longest_path = MAX_PATH - 1;

// Set once at start-up, before any other thread runs.
bool any_length = false;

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
  const DWORD attributes = GetFileAttributesW(system_path(directory).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return failed_search(GetLastError());
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? search_result::searched
                                                      : search_result::not_found;
}

bool starts_with(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring widen(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], length);
  return wide;
}

std::string narrow(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) {
    return {};
  }
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &bytes[0], length, nullptr, nullptr);
  bytes.pop_back();
  return bytes;
}

// The system makes the path absolute as it would for the ANSI functions: "/" becomes "\", "." and
// ".." are resolved, and a relative path or a drive alone ("C:") is taken from the current
// directory (of that drive).
std::wstring long_form(const std::string& path) {
  const std::wstring wide = widen(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) {
      return {};
    }
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) {
    return full;
  }
  if (starts_with(full, L"\\\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

std::wstring system_path(const std::string& path) {
  return any_length ? long_form(path) : widen(path);
}

void end_if_out_of_resources(DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) {
    report_out_of_memory();
  }
  if (error == ERROR_TOO_MANY_OPEN_FILES) {
    report_out_of_descriptors();
  }
}

bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

std::size_t drive_part_length(const std::string& argument) {
  return argument.size() >= 2 && argument[1] == ':' ? 2 : 0;
}

void reach_any_path_length() {
  any_length = true;
}

std::size_t max_path_length() {
  return any_length ? std::string::npos : longest_path;
}

// The search's own matching decides: no case distinction, short names taking part, and the
// name yielded is the one the directory stores. A pattern with wildcards keeps to the ANSI
// functions' limit for both commands; a name without them is one file, which dravik-tree reaches
// at any length as it reaches every other.
search_result find_entries(const std::string& pattern, const std::string& directory,
                           const std::string& component,
                           const std::function<void(const std::string&)>& on_name) {
  if (component.empty()) {
    return look_up_directory(directory);
  }
  const bool wildcards = has_wildcard(component);
  // The search takes no longer pattern, and its failure cannot tell an existing directory from a
  // missing one: silence would pass whatever the directory holds for checked.
  if (pattern.size() > longest_path && wildcards) {
    return search_result::denied;
  }
  WIN32_FIND_DATAW entry;
  const HANDLE search =
      FindFirstFileW((wildcards ? widen(pattern) : system_path(pattern)).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    return failed_search(GetLastError());
  }
  do {
    if (is_yielded(entry.dwFileAttributes)) {
      on_name(narrow(entry.cFileName));
    }
  } while (FindNextFileW(search, &entry));
  const search_result result = failed_search(GetLastError());
  FindClose(search);
  return result == search_result::searched ? result : search_result::denied;
}

// A file is known by its volume's serial number and its index on that volume.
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

// Opened for no access at all, with backup semantics, so that directories open too.
file_identity identity_at(const std::wstring& path) {
  const HANDLE handle = CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return {};
  }
  const file_identity id = identity_of(handle);
  CloseHandle(handle);
  return id;
}

bool regular_file_size(const std::string& path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.size() > max_path_length() ||
      !GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

file_identity identify(const std::string& path) {
  return path.size() > max_path_length() ? file_identity{} : identity_at(system_path(path));
}

file_identity stream_identity(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  return identity_of(handle);
}

file_identity standard_output_identity() {
  return stream_identity(stdout);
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

// A handle keeps the last-access time only when its own time is set to (FILETIME)-1, which takes
// FILE_WRITE_ATTRIBUTES: a right that reading alone must not ask for. NTFS by default updates that
// time lazily or not at all.
void keep_access_times() {}

bool open_raw_input(const std::string& path, raw_input& file) {
  // A directory does not open without backup semantics, and so counts as a file that cannot be.
  const HANDLE handle = CreateFileW(system_path(path).c_str(), GENERIC_READ, share_all, nullptr,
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

file_identity input_identity(raw_input file) {
  return identity_of(reinterpret_cast<HANDLE>(file.handle));
}

// FILETIME counts 100 ns since 1601-01-01T00:00:00Z.
bool input_size_and_time(raw_input file, std::uint64_t& size, std::int64_t& modified_ns) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.handle), &info)) {
    return false;
  }
  constexpr std::int64_t ticks_before_1970 = 116444736000000000;
  const std::int64_t ticks =
      static_cast<std::int64_t>(
          (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
          info.ftLastWriteTime.dwLowDateTime) -
      ticks_before_1970;
  if (ticks > INT64_MAX / 100 || ticks < INT64_MIN / 100) {
    return false;
  }
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  modified_ns = ticks * 100;
  return true;
}

void close_raw_input(raw_input file) {
  CloseHandle(reinterpret_cast<HANDLE>(file.handle));
}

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

}  // namespace platform
