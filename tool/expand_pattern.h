#ifndef DRAVIK_EXPAND_PATTERN_H
#define DRAVIK_EXPAND_PATTERN_H

#include <functional>
#include <string>

// Calls `on_path` with the path of every file that `argument` matches, in the order of the
// directory search, each before the search moves on. A path is the argument's own drive and
// directory part followed by the entry's stored name, so relative arguments give relative paths.
void expand_pattern(const std::string& argument,
                    const std::function<void(const std::string&)>& on_path);

#endif
