// Files that dravik-tree writes itself on Windows: a file's contents replaced atomically, by a
// new file in the same directory, written, flushed to disk and moved over the old one, so that a
// reader or a crash sees the old contents or the new ones, never a part; and the line end of
// text.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform.h"
#include "replace_file.h"
#include "win32_files.h"

namespace platform {

namespace {

std::string error_text(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

// The part of `path` before its last name: up to its last separator, or its drive designator.
std::string directory_part(const std::string& path) {
  std::size_t end = path.size();
  while (end > drive_part_length(path) && !is_path_separator(path[end - 1])) {
    --end;
  }
  return path.substr(0, end);
}

// The new file's name beside the old one: the prefix, the process's number, "-" and the attempt.
// Short whatever the length of the old file's name, which older versions put before ".new-".
constexpr char new_file_prefix[] = ".dravik-tree.new-";
constexpr char old_new_file_infix[] = ".new-";

// Whether `text` is "<digits>-<digits>".
bool is_number_pair(const std::string& text) {
  const std::size_t dash = text.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == text.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != dash && (text[i] < '0' || text[i] > '9')) {
      return false;
    }
  }
  return true;
}

bool write_all(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

// A link named as `path` is replaced itself, as the move over it does. Both files are named as the
// platform opens paths, so that a check file of any length is rewritten where dravik-tree reads it.
std::string replace_file(const std::string& path, const std::string& content) {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string temporary;
  std::wstring system;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = directory_part(path) + new_file_prefix + std::to_string(GetCurrentProcessId()) +
                "-" + std::to_string(attempt);
    if (temporary.size() > max_path_length()) {
      return error_text(ERROR_FILENAME_EXCED_RANGE);
    }
    system = system_path(temporary);
    file = CreateFileW(system.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    const DWORD error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && (error != ERROR_FILE_EXISTS || attempt == 99)) {
      return error_text(error);
    }
  }
  DWORD error = ERROR_SUCCESS;
  if (!write_all(file, content.data(), content.size()) || !FlushFileBuffers(file)) {
    error = GetLastError();
  }
  if (!CloseHandle(file) && error == ERROR_SUCCESS) {
    error = GetLastError();
  }
  if (error == ERROR_SUCCESS && !MoveFileExW(system.c_str(), system_path(path).c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    DeleteFileW(system.c_str());
    return error_text(error);
  }
  return {};
}

// The move over the old file makes the file where there is none.
std::string write_file(const std::string& path, const std::string& content) {
  return replace_file(path, content);
}

bool is_replace_leftover(const std::string& list, const std::string& path) {
  const std::string directory = directory_part(path);
  const std::string name = path.substr(directory.size());
  const std::size_t prefix = sizeof new_file_prefix - 1;
  const bool own =
      name.compare(0, prefix, new_file_prefix) == 0 && is_number_pair(name.substr(prefix));
  const std::string older = list.substr(directory_part(list).size()) + old_new_file_infix;
  if (!own && (name.compare(0, older.size(), older) != 0 ||
               !is_number_pair(name.substr(std::min(older.size(), name.size()))))) {
    return false;
  }
  return same_file(identify(directory + "."), identify(directory_part(list) + "."));
}

const char* text_line_end() {
  return "\r\n";
}

}  // namespace platform
