// dravik-tree -c --range: a run verifies the check lines of its byte range of the check files
// joined (byte_range.h). A range is cut at line ends only: every piece of a line longer than the
// 2047 bytes of one read goes to the run whose range holds the line's first byte, so each run reads
// the pieces of its lines as one whole read does. The one exception to reading nothing before the
// range is byte 1A, which ends the reading of a check file wherever it stands: a run scans the
// bytes of the file before its range for it, with memchr alone, and where it finds one it takes
// nothing more of that file.
#ifndef DRAVIK_CHECK_RANGE_H
#define DRAVIK_CHECK_RANGE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "byte_range.h"
#include "check_line.h"
#include "outcome.h"
#include "text_reader.h"

// Before anything is read: the sizes of the check files, each of which must be a regular file;
// any other ends the process with status 1, as a bad option does.
std::vector<std::uint64_t> check_file_sizes(const std::vector<std::string>& paths);

// Hands each piece of the lines that begin in `part` of the check file at `path` to `on_piece`,
// with the check line it holds or null, in order, as read_check_pieces (check_mode.h) does with a
// whole file, which it is for a null `part`. A file
// that cannot be opened is cannot_open for the run whose part holds its start and nothing for any
// other run. `offset` is set for a whole file only.
read_outcome read_check_file_part(
    const std::string& path, const list_part* part,
    const std::function<void(const text_piece& piece, const check_entry* entry)>& on_piece,
    const std::function<void()>& before_read, std::uint64_t* offset);

// For a run whose own lines held no check line: whether one run over the whole check files would
// have found one, as found_beyond_range (byte_range.h) tells it: the first run of a range looks
// after its range, any later run leaves the verdict to the first.
bool check_lines_beyond_range(const std::vector<std::string>& paths,
                              const std::vector<std::uint64_t>& sizes, const tree_shard& range);

#endif
