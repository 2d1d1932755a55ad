#include "decimal_number.h"

#include <algorithm>

std::optional<std::uint32_t> read_decimal(const char* begin, const char* end, std::uint32_t most) {
  if (begin == end) {
    return std::nullopt;
  }
  // Held at most + 1 once past `most`, so that no number of digits overflows it.
  std::uint64_t value = 0;
  for (const char* c = begin; c != end; ++c) {
    if (*c < '0' || *c > '9') {
      return std::nullopt;
    }
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(*c - '0'),
                                    std::uint64_t{most} + 1);
  }
  if (value > most) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}
