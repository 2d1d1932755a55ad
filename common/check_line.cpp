/*
 * Converts between the text of a check line and its parts: one function takes a line apart into
 * digest and path, another tells beforehand whether a path would survive being written as one.
 * Neither keeps state. Parsing is lax about digits but strict about length and marker.
 */
#include "check_line.h"

#include <cstring>

std::optional<check_entry> parse_check_line(const char* text, std::size_t length) {
  const void* nul = std::memchr(text, '\0', length);
  std::size_t n =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length;
  // The length test comes first, so that the marker, the digits and the last byte are read only
  // within the text.
  if (n <= check_line_path_position ||
      std::memcmp(text, check_line_marker, check_line_marker_length) != 0) {
    return std::nullopt;
  }
  if (text[n - 1] == '\n') {
    --n;
  }
  check_entry entry;
  const char* hex = text + check_line_digits_position;
  for (std::size_t k = 0; k < digest_size; ++k) {
    // "7f" gives 16 * 7 + 15 = 127; a sum above 255 wraps, so "G0" gives 256, stored as 0.
    entry.expected[k] = static_cast<std::uint8_t>(16 * hex_digit_value(hex[2 * k]) +
                                                  hex_digit_value(hex[2 * k + 1]));
  }
  entry.path.assign(text + check_line_path_position, n - check_line_path_position);
  return entry;
}

std::uint8_t hex_digit_value(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') {
    u = static_cast<unsigned char>(u - 'a' + 'A');
  }
  const int value = static_cast<signed char>(u) >= 'A' ? u - 55 : u - 48;
  return static_cast<std::uint8_t>(value);
}

path_outcome recordable(const std::string& path) {
  if (path.find_first_of("\n\r") != std::string::npos) {
    return path_outcome::name_has_line_break;
  }
  if (path.find(text_end_of_file) != std::string::npos) {
    return path_outcome::name_has_end_of_file;
  }
  if (path.size() > check_line_path_max) {
    return path_outcome::name_too_long;
  }
  return path_outcome::recorded;
}
