// Files that dravik-tree writes itself on Windows: a file's contents replaced atomically, by a
// new file in the same directory, written, flushed to disk and moved over the old one, so that a
// reader or a crash sees the old contents or the new ones, never a part; and the line end of
// text.
#include <windows.h>

#include <string>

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
    temporary =
        path + ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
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

const char* text_line_end() {
  return "\r\n";
}

}  // namespace platform
