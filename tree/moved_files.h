// Files that are gone under one path and have come under another: a file added whose digest is
// that of a file gone is taken to be that file, moved.
#ifndef DRAVIK_MOVED_FILES_H
#define DRAVIK_MOVED_FILES_H

#include <cstddef>
#include <vector>

#include "digest.h"

constexpr std::size_t not_moved = static_cast<std::size_t>(-1);

// Pairs the files added with the files gone, given by their digests, each list in the byte order
// of its paths. Of the files of one digest, the first added is paired with the first gone, the
// second with the second, and so on, one to one; those left over on either side are not paired.
// Returns, for each file added, the index in `gone` of the file it was moved from, or not_moved.
std::vector<std::size_t> pair_moved_files(const std::vector<digest>& added,
                                          const std::vector<digest>& gone);

#endif
