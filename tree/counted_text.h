// "1 file", "2 files": a count with its noun, for the summary and the progress line.
#ifndef DRAVIK_COUNTED_TEXT_H
#define DRAVIK_COUNTED_TEXT_H

#include <cstdint>
#include <string>

inline std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

#endif
