// What the Windows tests share: file attributes set on a scratch tree, and the bytes that a text
// stream writes.
#ifndef DRAVIK_TESTS_WINDOWS_FILES_H
#define DRAVIK_TESTS_WINDOWS_FILES_H

#include <gtest/gtest.h>
#include <windows.h>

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

#endif
