#include "wildcard_match.h"

namespace {

bool is_continuation(const std::string& text, std::size_t i, unsigned char low = 0x80,
                     unsigned char high = 0xBF) {
  if (i >= text.size()) {
    return false;
  }
  const unsigned char c = static_cast<unsigned char>(text[i]);
  return c >= low && c <= high;
}

// The length of the character at `i`: a whole well-formed UTF-8 sequence (no overlong forms, no
// surrogates, nothing above U+10FFFF), or one byte that begins none, since names are bytes.
std::size_t character_length(const std::string& text, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c >= 0xC2 && c <= 0xDF) {
    return is_continuation(text, i + 1) ? 2 : 1;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;
    return is_continuation(text, i + 1, low, high) && is_continuation(text, i + 2) ? 3 : 1;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
    return is_continuation(text, i + 1, low, high) && is_continuation(text, i + 2) &&
                   is_continuation(text, i + 3)
               ? 4
               : 1;
  }
  return 1;
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Where the last "*" stood and where its run began; a mismatch retries with that run one
  // character longer, so that a run never ends inside a character.
  std::size_t star = std::string::npos;
  std::size_t star_n = 0;
  while (n < name.size()) {
    // The pattern's "*" is tried first: a "*" in the name is an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += character_length(name, n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      star_n += character_length(name, star_n);
      n = star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

bool has_wildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}
