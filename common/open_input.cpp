#include "open_input.h"

bool open_input(const std::string& path, platform::raw_input& file) {
  // Never cut to fit: a shorter path would name another file.
  return path.size() <= platform::max_path_length() && platform::open_raw_input(path, file);
}
