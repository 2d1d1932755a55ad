// The check lines of the check file that an update rewrites: read to its end or not taken at all,
// and spelled as the walk of the PATHs spells them, or not taken either.
#ifndef DRAVIK_LIST_LINES_H
#define DRAVIK_LIST_LINES_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "check_line.h"
#include "file_note.h"
#include "path_spelling.h"

enum class list_reading {
  // To its end.
  whole,
  cannot_open,
  cannot_read,
  // At a byte 1A before its end, where the reading of a check file stops: what follows is not
  // read, and its lines, taken for gone, would be dropped in silence.
  ended_early,
};

// A check line, with the note that stood directly above it, if any.
struct list_line : check_entry {
  std::optional<file_stamp> note;
};

// Every check line of the check file at `path`, in file order, into `lines`, by the rules that -c
// reads it by. A byte 1A that is the file's last byte ends it where it ends anyway.
list_reading read_list_lines(const std::string& path, std::vector<list_line>& lines);

struct misspelled_line {
  std::size_t line = 0;
  std::size_t root = 0;
  misspelling how;
};

// The first of `lines` that may name a file of the walk of one of `roots` but is spelled otherwise
// than that walk spells it (see spelled_otherwise). Such a line would be MISSING, and its file NEW
// with the digest it has now, or its file would get a second line beside it.
std::optional<misspelled_line> find_misspelled_line(const std::vector<list_line>& lines,
                                                    const std::vector<std::string>& roots);

#endif
