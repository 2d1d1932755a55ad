// The form in which dravik-tree hands paths to the wide file functions on Windows: made absolute as
// the ANSI functions would make it, then after "\\?\", which no length limit applies to. Wine takes
// long paths without that form too, so only these tests tell whether it is used.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform.h"
#include "win32_files.h"

namespace {

std::wstring current_directory() {
  std::wstring directory(GetCurrentDirectoryW(0, nullptr), L'\0');
  directory.resize(GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), &directory[0]));
  return directory;
}

// The long form of `relative`, written with "\", below the current directory.
std::wstring long_below_current(const std::wstring& relative) {
  const std::wstring directory = current_directory();
  return L"\\\\?\\" + directory + (directory.back() == L'\\' ? L"" : L"\\") + relative;
}

// Twelve directories of 50 characters and a file, joined with `separator`: past 600 characters.
std::string deep_relative_path(char separator) {
  std::string path;
  for (char level = 'a'; level < 'a' + 12; ++level) {
    path += std::string(50, level) + separator;
  }
  return path + "z.txt";
}

// What the system makes of `path` as a whole path. For a bare drive ("C:") that is the drive's
// current directory, which Wine ends with a separator.
std::wstring full_path_name(const std::wstring& path) {
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  full.resize(GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr));
  return full;
}

std::wstring wide_ascii(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

TEST(win32_paths, long_form_is_absolute_after_the_long_prefix) {
  const std::wstring current = current_directory();
  ASSERT_GT(current.size(), 3u) << "the current directory is a drive's root";
  const std::string drive = std::string(current.begin(), current.begin() + 2);
  struct form_case {
    std::string path;
    std::wstring expected;
  };
  const std::vector<form_case> cases = {
      {"C:\\data\\x.txt", L"\\\\?\\C:\\data\\x.txt"},
      {"C:/data/sub\\x.txt", L"\\\\?\\C:\\data\\sub\\x.txt"},
      {"C:\\data\\.\\sub\\..\\x.txt", L"\\\\?\\C:\\data\\x.txt"},
      {"C:\\..\\x.txt", L"\\\\?\\C:\\x.txt"},
      {"C:/d\xc3\xa9j\xc3\xa0/\xe2\x82\xac", L"\\\\?\\C:\\d\u00e9j\u00e0\\\u20ac"},
      {"sub/x.txt", long_below_current(L"sub\\x.txt")},
      {".\\sub\\..\\x.txt", long_below_current(L"x.txt")},
      {deep_relative_path('/'), long_below_current(wide_ascii(deep_relative_path('\\')))},
      {drive, L"\\\\?\\" + full_path_name(wide_ascii(drive))},
      {drive + "x.txt", long_below_current(L"x.txt")},
      {"\\x.txt", L"\\\\?\\" + wide_ascii(drive) + L"\\x.txt"},
      {"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {"//server/share/a/../x", L"\\\\?\\UNC\\server\\share\\x"},
      {"\\\\?\\C:\\data\\x.txt", L"\\\\?\\C:\\data\\x.txt"},
      {"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {"\\\\.\\C:\\data\\x.txt", L"\\\\.\\C:\\data\\x.txt"},
      {"\\\\.\\COM1", L"\\\\.\\COM1"},
      {"", L""},
  };
  for (const form_case& c : cases) {
    EXPECT_EQ(platform::long_form(c.path), c.expected) << c.path;
  }
}

// Every path that the digest opens, looks up or identifies goes through system_path.
TEST(win32_paths, system_path_takes_the_long_form_once_any_length_is_reached) {
  const std::string deep = deep_relative_path('/');
  EXPECT_EQ(platform::system_path("sub/x.txt"), L"sub/x.txt");
  EXPECT_EQ(platform::system_path(deep), wide_ascii(deep));
  EXPECT_EQ(platform::max_path_length(), 259u);

  platform::reach_any_path_length();
  EXPECT_EQ(platform::system_path("sub/x.txt"), long_below_current(L"sub\\x.txt"));
  EXPECT_EQ(platform::system_path(deep), long_below_current(wide_ascii(deep_relative_path('\\'))));
  EXPECT_EQ(platform::max_path_length(), std::string::npos);
}

}  // namespace
