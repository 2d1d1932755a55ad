// Bytes as upper-case hex text, for comparing digests in tests.
#ifndef DRAVIK_TESTS_HEX_TEXT_H
#define DRAVIK_TESTS_HEX_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string to_hex(const std::uint8_t* data, std::size_t size) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", data[i]);
    text += pair;
  }
  return text;
}

#endif
