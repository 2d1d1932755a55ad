// Files that are gone under one path and have come under another: a file added whose digest is
// that of a file gone is taken to be that file, moved.
#ifndef DRAVIK_MOVED_FILES_H
#define DRAVIK_MOVED_FILES_H

#include <cstddef>
#include <map>
#include <optional>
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

// A check line whose file is gone, and whether its check counted it among the files that could
// not be opened or read (a path that is now a link, followed by the check, was read).
struct gone_line {
  std::string path;
  bool unread = false;
};

// The same pairing for an audit, which learns of the files gone (gone_from_walk.h) as it checks
// their lines, before the files added, and of these one at a time in byte order.
class moved_pairing {
 public:
  void add_gone(const digest& value, const std::string& path, bool unread);
  // The line, of those gone and not yet paired, that the file added with `value` was moved from:
  // the first in byte order of the paths. None when there is none.
  std::optional<gone_line> take(const digest& value);

 private:
  std::map<digest, std::map<std::string, bool>> gone_;
};

#endif
