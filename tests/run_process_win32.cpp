#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "run_process.h"

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

// One argument as the C runtime's start-up splits the command line: quoted only when it must be,
// so that wildcards reach the program unquoted, as typed at a prompt. Backslashes are doubled
// only where a quote follows them.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    return arg;
  }
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text.push_back(c);
  }
  text.append(2 * backslashes, '\\');
  text.push_back('"');
  return text;
}

// `path`, absolute, in the long form that the wide calls take at any length and without rewriting
// its names.
std::wstring long_path(const std::string& path) {
  std::string full = "\\\\?\\" + path;
  std::replace(full.begin(), full.end(), '/', '\\');
  const int length = MultiByteToWideChar(CP_ACP, 0, full.c_str(), -1, nullptr, 0);
  check(length > 0, "MultiByteToWideChar " + path);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, full.c_str(), -1, &wide[0], length);
  wide.pop_back();
  return wide;
}

// Below a link nothing is removed: the link alone goes.
void remove_tree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring below = path + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(below.c_str(), entry.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
      }
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW(below.c_str());
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        RemoveDirectoryW(below.c_str());
      } else {
        remove_tree(below);
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// A handle that the started program inherits.
HANDLE open_inherited(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle =
      CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  check(handle != INVALID_HANDLE_VALUE, "open " + path);
  return handle;
}

}  // namespace

const bool posix_host = false;

std::string make_scratch_root() {
  char temp[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof temp, temp);
  check(length > 0 && length < sizeof temp, "GetTempPathA");
  for (unsigned attempt = 0;; ++attempt) {
    const std::string path = std::string(temp, length) + "dravik_" +
                             std::to_string(GetCurrentProcessId()) + "_" + std::to_string(attempt);
    if (CreateDirectoryA(path.c_str(), nullptr)) {
      return path;
    }
    check(GetLastError() == ERROR_ALREADY_EXISTS, "CreateDirectoryA " + path);
  }
}

// Through the wide calls and "\\?\" paths, so that trees deeper than the ANSI calls allow, and
// names that they would rewrite (a trailing dot or space, a device's name), go too: the C++
// library's removal never ends on such names under Wine.
void remove_scratch_root(const std::string& path) {
  remove_tree(long_path(path));
}

// Through the wide call and a "\\?\" path, so that the cases may build directories deeper than
// the ANSI calls allow (248 characters). `path` is absolute, under the scratch root.
void make_directory(const std::string& path) {
  check(CreateDirectoryW(long_path(path).c_str(), nullptr) != 0, "CreateDirectoryW " + path);
}

void make_locked_directory(const std::string& path) {
  throw std::runtime_error("no locked directories in these tests on Windows: " + path);
}

void unlock_directory(const std::string&) {}

void make_symbolic_link(const std::string& path, const std::string&) {
  throw std::runtime_error("no symbolic links in these tests on Windows: " + path);
}

void make_fifo(const std::string& path) {
  throw std::runtime_error("no fifos on Windows: " + path);
}

void make_deep_chain(const std::string& dir, const std::string&, int, const std::set<int>&) {
  throw std::runtime_error("no chains by descriptors on Windows: " + dir);
}

void remove_deep_chain(const std::string&, const std::string&, int) {}

std::string absolute_path(const std::string& path) {
  char full[32768];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  check(length > 0 && length < sizeof full, "GetFullPathNameA " + path);
  return std::string(full, length);
}

int run_process(const std::string& program, const std::vector<std::string>& args,
                const std::string& directory, const process_options& options) {
  if (options.close_out || options.unprivileged || options.err_terminal || options.out_terminal ||
      !options.bind_mounts.empty()) {
    throw std::runtime_error("no closed standard output, terminal, other user or mount on Windows");
  }
  std::string command_line = "dravik";
  for (const std::string& a : args) command_line += " " + quoted(a);

  const HANDLE in = open_inherited("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = options.out_read_only
                         ? open_inherited(options.out_path, GENERIC_READ, OPEN_ALWAYS)
                         : open_inherited(options.out_path, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = options.err_path == options.out_path
                         ? out
                         : open_inherited(options.err_path, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0,
                                      nullptr, directory.c_str(), &startup, &process);
  const DWORD start_error = GetLastError();
  CloseHandle(in);
  CloseHandle(out);
  if (err != out) CloseHandle(err);
  SetLastError(start_error);
  check(started != 0, "CreateProcessA " + program);

  DWORD status = 0;
  WaitForSingleObject(process.hProcess, INFINITE);
  const BOOL got = GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  check(got != 0, "GetExitCodeProcess");
  return static_cast<int>(status);
}

bool can_bind_mount() {
  return false;
}

void exec_program(const std::string& program, const std::vector<std::string>&) {
  throw std::runtime_error("no replacing of a process on Windows: " + program);
}

std::string from_text_stream(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      continue;
    }
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
      ADD_FAILURE() << "a line end without CR at byte " << i << " of: " << bytes;
    }
    text.push_back(bytes[i]);
  }
  return text;
}

fifo_writers::~fifo_writers() = default;

void fifo_writers::start(const std::string& path, const std::string&) {
  make_fifo(path);
}
