#ifndef DRAVIK_EXPAND_PATTERN_H
#define DRAVIK_EXPAND_PATTERN_H

#include <functional>
#include <string>

enum class expansion {
  // Every match was handed over; there may have been none.
  done,
  // The argument names a file that is not there, or a directory that could not be searched: a
  // run that went on in silence would pass a missing file for a checked one.
  cannot_open,
};

// Calls `on_path` with the path of every file that `argument` matches, in the order of the
// directory search, each before the search moves on. A path is the argument's own drive and
// directory part followed by the entry's stored name, so relative arguments give relative paths.
// A pattern with wildcards that matches nothing, or whose directory does not exist, is done
// without a match, as are an empty argument and a directory.
expansion expand_pattern(const std::string& argument,
                         const std::function<void(const std::string&)>& on_path);

#endif
