// Lists of names and parts of check files on Windows: handles, their type and file pointer.
#include <windows.h>

#include "list_input.h"

namespace platform {

raw_input standard_input() {
  return raw_input{reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE))};
}

bool regular_input_size(raw_input file, std::uint64_t& size) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return true;
}

bool seek_raw_input(raw_input file, std::uint64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(reinterpret_cast<HANDLE>(file.handle), distance, nullptr, FILE_BEGIN) !=
         0;
}

}  // namespace platform
