#include "wildcard_match.h"

bool wildcard_match(const std::string& pattern, const std::string& name) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Where the last "*" stood and where its run began; a mismatch retries with that run one longer.
  std::size_t star = std::string::npos;
  std::size_t star_n = 0;
  while (n < name.size()) {
    // The pattern's "*" is tried first: a "*" in the name is an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++star_n;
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
