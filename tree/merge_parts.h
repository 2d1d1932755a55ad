// dravik-tree --merge PART...: the outputs of the shards of one run, merged into the bytes that one
// run writes, each note with the check line below it, which a merge of lines (sort -m) cannot keep.
#ifndef DRAVIK_MERGE_PARTS_H
#define DRAVIK_MERGE_PARTS_H

#include <string>
#include <vector>

// Writes to standard output the check lines of all `parts` in the byte order of their paths, each
// with its note as generation writes them; other lines are left out. Every part must be in that
// order: the merge stops at the first line that is not, with status 2. A part that cannot be
// opened stops it before anything is written. Returns the exit status.
int merge_parts(const std::vector<std::string>& parts);

#endif
