// Files that are gone under one path and have come under another: a file added whose digest is
// that of a file gone is taken to be that file, moved.
#ifndef DRAVIK_MOVED_FILES_H
#define DRAVIK_MOVED_FILES_H

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "digest.h"

constexpr std::size_t not_moved = static_cast<std::size_t>(-1);

// Pairs the files added with the files gone, given by their digests, each list in the byte order
// of its paths. Of the files of one digest, the first added is paired with the first gone, the
// second with the second, and so on, one to one; those left over on either side are not paired.
// Returns, for each file added, the index in `gone` of the file it was moved from, or not_moved.
std::vector<std::size_t> pair_moved_files(const std::vector<digest>& added,
                                          const std::vector<digest>& gone);

// The same pairing for an audit, which learns of the files gone (the check lines whose files
// could not be opened) before the files added, and of these one at a time in byte order.
class moved_pairing {
 public:
  void add_gone(const digest& value, const std::string& path);
  // The path, of those gone and not yet paired, that the file added with `value` was moved from:
  // the first in byte order. Empty when there is none.
  std::string take(const digest& value);

 private:
  std::map<digest, std::set<std::string>> gone_;
};

#endif
