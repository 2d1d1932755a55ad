// The check line: "==>", 64 hex digits, one space, the path, a newline.
#ifndef DRAVIK_CHECK_LINE_H
#define DRAVIK_CHECK_LINE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "digest.h"
#include "outcome.h"
#include "text_reader.h"

constexpr char check_line_marker[] = "==>";
constexpr std::size_t check_line_marker_length = 3;
constexpr std::size_t check_line_digits_position = check_line_marker_length;
constexpr std::size_t check_line_path_position = check_line_digits_position + digest_hex_digits + 1;
// The longest path that a line read back as one piece can carry.
constexpr std::size_t check_line_path_max = text_piece_max - check_line_path_position;
static_assert(check_line_path_max == 1979, "the longest recordable path is part of the format");

struct check_entry {
  digest expected;
  std::string path;
};

// Picks out a check line: the text up to its first NUL must be longer than 68 bytes (newline
// included) and begin with the marker. Refuses anything else. Digits are converted without
// validation by `hex_digit_value`; the path runs from position 68 to the end, newline removed.
std::optional<check_entry> parse_check_line(const char* text, std::size_t length);

// The value of one hex digit, lax: a..z fold to upper case, then bytes from "A" up (as a signed
// byte) count from "A" = 10, all others from "0" = 0, modulo 256. Never refuses.
std::uint8_t hex_digit_value(char c);

// `path_outcome::recorded` when `path` can be written as a check line that reads back as the same
// path and nothing else; otherwise why it cannot.
path_outcome recordable(const std::string& path);

#endif
