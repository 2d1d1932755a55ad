// The check line: "==>", 64 hex digits, one space, the path, a newline.
#ifndef DRAVIK_CHECK_LINE_H
#define DRAVIK_CHECK_LINE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "digest.h"

constexpr char check_line_marker[] = "==>";
constexpr std::size_t check_line_marker_length = 3;
constexpr std::size_t check_line_digits_position = check_line_marker_length;
constexpr std::size_t check_line_path_position = check_line_digits_position + digest_hex_digits + 1;

struct check_entry {
  digest expected;
  std::string path;
};

// The 64 upper-case hex digits of a digest, first byte first, high nibble first.
std::string digest_text(const digest& value);

// Writes the check line for (value, path) to `out`: upper-case digits, then " %s\n".
void write_check_line(std::FILE* out, const digest& value, const std::string& path);

// Picks out a check line: the text up to its first NUL must be longer than 68 bytes (newline
// included) and begin with the marker. Refuses anything else. Digits are converted without
// validation by `hex_digit_value`; the path runs from position 68 to the end, newline removed.
std::optional<check_entry> parse_check_line(const char* text, std::size_t length);

// The value of one hex digit, lax: a..z fold to upper case, then bytes from "A" up (as a signed
// byte) count from "A" = 10, all others from "0" = 0, modulo 256. Never refuses.
std::uint8_t hex_digit_value(char c);

// True when `path` can be written as a check line that reads back as the same path.
bool path_fits_check_line(const std::string& path);

#endif
