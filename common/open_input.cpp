#include "open_input.h"

#include "platform.h"

std::FILE* open_input(const std::string& path) {
  if (path.size() > platform::max_path_length()) {
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return nullptr;
  }
  if (platform::is_directory(file)) {
    std::fclose(file);
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}
