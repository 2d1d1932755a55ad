#ifndef DRAVIK_WILDCARD_MATCH_H
#define DRAVIK_WILDCARD_MATCH_H

#include <string>

// True when `name` matches `pattern`: "*" matches any run of characters, "?" exactly one, every
// other byte only itself (case-sensitive; "[", "]" and "\" are plain characters). A character is
// a well-formed UTF-8 sequence, or else a single byte.
bool wildcard_match(const std::string& pattern, const std::string& name);

bool has_wildcard(const std::string& pattern);

#endif
