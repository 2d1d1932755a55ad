// What the Windows tests share: file attributes set on a scratch tree, files at paths of any
// length, and the bytes that a text stream writes.
#ifndef DRAVIK_TESTS_WINDOWS_FILES_H
#define DRAVIK_TESTS_WINDOWS_FILES_H

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "run_dravik.h"

// What a text stream writes for `text`.
inline std::string crlf(const std::string& text) {
  std::string bytes;
  for (const char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

inline void set_attributes(const scratch_dir& scratch, const std::string& relative,
                           DWORD attributes) {
  ASSERT_NE(SetFileAttributesA((scratch.work() + "\\" + relative).c_str(), attributes), 0)
      << relative;
}

// `path`, absolute and ASCII, in the form that the wide calls take at any length.
inline std::wstring long_path(const std::string& path) {
  std::string full = "\\\\?\\" + path;
  std::replace(full.begin(), full.end(), '/', '\\');
  return std::wstring(full.begin(), full.end());
}

// Writes `content` to the file at `path`, absolute, ASCII and of any length, through the wide
// call.
inline void write_long_file(const std::string& path, const std::string& content) {
  const HANDLE file = CreateFileW(long_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(wrote && written == content.size()) << path;
}

// The bytes of the file at `path`, named as write_long_file names it; empty when there is none.
inline std::string read_long_file(const std::string& path) {
  const HANDLE file = CreateFileW(long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string content;
  if (file == INVALID_HANDLE_VALUE) {
    return content;
  }
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) {
    content.append(block, got);
  }
  CloseHandle(file);
  return content;
}

#endif
