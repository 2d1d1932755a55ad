// Lists of names and parts of check files on POSIX systems: descriptors, fstat and lseek.
#include <sys/stat.h>
#include <unistd.h>

#include "list_input.h"

namespace platform {

raw_input standard_input() {
  return raw_input{STDIN_FILENO};
}

bool regular_input_size(raw_input file, std::uint64_t& size) {
  struct stat st;
  if (fstat(static_cast<int>(file.handle), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool seek_raw_input(raw_input file, std::uint64_t offset) {
  return lseek(static_cast<int>(file.handle), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

}  // namespace platform
