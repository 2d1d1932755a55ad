// What the Windows file calls that dravik-tree's workers make cost, apart from dravik-tree, for
// the Windows benchmark under Wine (bench/windows_compare.sh builds it with MinGW-w64):
//
//   win32_file_calls.exe calls FILE            microseconds per call of each, on one file
//   win32_file_calls.exe open LIST THREADS     opens, reads to the end and closes every file that
//                                              LIST names (one relative path a line) on THREADS
//                                              threads, as a worker does, without the engine:
//                                              the floor of a walk's work per file
#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sharing read, write and delete lets the open succeed on a file that another process already has
// open for writing or deletion, and leaves others free to do so meanwhile.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The backup flag is what allows CreateFile to open a directory at all, and the reparse flag opens
// a link itself instead of its target. The scan flag only hints the cache to read ahead.
constexpr DWORD walk_flags =
    FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints one table row with the mean over 2000 calls: 0.004 seconds in total gives 0.004 * 1e6 /
// 2000 = 2.0 µs. The indirect call through std::function is part of each figure.
void time_call(const char* what, const std::function<void()>& call) {
  constexpr int calls = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    call();
  }
  std::printf("| `%s` | %.1f |\n", what, seconds_since(start) * 1e6 / calls);
}

// The query rows share one handle opened beforehand, so they carry no cost of opening. The table's
// header waits for that open, so a failure leaves standard output empty and returns 1.
int time_calls(const char* path) {
  const HANDLE file =
      CreateFileA(path, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, walk_flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  std::printf("| call | µs |\n|---|---|\n");
  time_call("CreateFile + CloseHandle", [&] {
    CloseHandle(
        CreateFileA(path, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, walk_flags, nullptr));
  });
  time_call("GetFileInformationByHandle", [&] {
    BY_HANDLE_FILE_INFORMATION information;
    GetFileInformationByHandle(file, &information);
  });
  time_call("GetFileInformationByHandleEx FileIdInfo", [&] {
    FILE_ID_INFO information;
    GetFileInformationByHandleEx(file, FileIdInfo, &information, sizeof information);
  });
  time_call("GetFileInformationByHandleEx FileBasicInfo", [&] {
    FILE_BASIC_INFO information;
    GetFileInformationByHandleEx(file, FileBasicInfo, &information, sizeof information);
  });
  time_call("NtQueryInformationFile FileInternalInformation", [&] {
    IO_STATUS_BLOCK status;
    FILE_INTERNAL_INFORMATION information;
    NtQueryInformationFile(file, &status, &information, sizeof information,
                           FileInternalInformation);
  });
  time_call("GetFileType", [&] { GetFileType(file); });
  static char block[16384];
  time_call("ReadFile of 16 KiB", [&] {
    DWORD got = 0;
    // Rewinding makes each read fetch the file's first bytes again; otherwise the later ones would
    // run into the end of the file. The row therefore includes the cost of the seek.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ReadFile(file, block, sizeof block, &got, nullptr);
  });
  CloseHandle(file);
  return 0;
}

int time_opens(const char* list_path, int threads) {
  std::ifstream list(list_path);
  std::vector<std::string> paths;
  for (std::string line; std::getline(list, line);) {
    paths.push_back(line);
  }
  // The clock starts after the list is in memory but before the threads exist, so the printed
  // seconds include starting and joining them.
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&paths, threads, t] {
      std::vector<char> block(16384);
      // Each thread strides through the list by the thread count, so no path is taken twice and no
      // lock or shared counter is needed: with 3 threads and 8 paths, thread 0 takes 0, 3 and 6,
      // thread 1 takes 1, 4 and 7, and thread 2 takes 2 and 5.
      for (std::size_t i = static_cast<std::size_t>(t); i < paths.size(); i += threads) {
        const HANDLE file = CreateFileA(paths[i].c_str(), GENERIC_READ, share_all, nullptr,
                                        OPEN_EXISTING, walk_flags, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
          continue;
        }
        // The answers of these two queries go unused; they are made for their cost alone.
        FILE_ATTRIBUTE_TAG_INFO tag;
        GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag);
        GetFileType(file);
        DWORD got = 0;
        // At the end of a file ReadFile succeeds with 0 bytes, so the count has to be tested as
        // well as the result.
        while (ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) &&
               got > 0) {
        }
        CloseHandle(file);
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  std::printf("%.3f\n", seconds_since(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "calls" && argc == 3) {
    return time_calls(argv[2]);
  }
  if (what == "open" && argc == 4) {
    return time_opens(argv[2], std::atoi(argv[3]));
  }
  std::fprintf(stderr, "usage: win32_file_calls.exe calls FILE | open LIST THREADS\n");
  return 1;
}
