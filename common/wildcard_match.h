#ifndef DRAVIK_WILDCARD_MATCH_H
#define DRAVIK_WILDCARD_MATCH_H

#include <string>

// True when `name` matches `pattern`: "*" matches any run of bytes, "?" exactly one byte, every
// other byte only itself (case-sensitive; "[", "]" and "\" are plain characters).
bool wildcard_match(const std::string& pattern, const std::string& name);

bool has_wildcard(const std::string& pattern);

#endif
