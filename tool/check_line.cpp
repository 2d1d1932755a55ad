/*
 * Turns a digest and its path into one line of text and back. The parser undoes digest_text
 * through hex_digit_value, and both directions share the header's marker and layout, so they must
 * change together. The writer does not check for line breaks in the path; path_fits_check_line
 * does.
 */
#include "check_line.h"

#include <cstring>

std::string digest_text(const digest& value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(digest_hex_digits);
  for (std::uint8_t b : value) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0F]);
  }
  return text;
}

void write_check_line(std::FILE* out, const digest& value, const std::string& path) {
  std::string line;
  line.reserve(check_line_path_position + path.size() + 1);
  line.append(check_line_marker, check_line_marker_length);
  line.append(digest_text(value));
  line.push_back(' ');
  line.append(path);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), out);
}

std::optional<check_entry> parse_check_line(const char* text, std::size_t length) {
  const void* nul = std::memchr(text, '\0', length);
  std::size_t n =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length;
  // Past the length test at least 69 bytes are there, so the marker, the 64 digits and the path
  // position can be read without further bounds checks.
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
  // "f", folded to "F" (70), gives 15. Byte 0xC3 is negative when signed, so it takes the other
  // branch: 195 - 48 = 147.
  const int value = static_cast<signed char>(u) >= 'A' ? u - 55 : u - 48;
  return static_cast<std::uint8_t>(value);
}

bool path_fits_check_line(const std::string& path) {
  return path.find_first_of("\n\r") == std::string::npos;
}
