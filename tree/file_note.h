// The note that may stand directly above a check line: the size and modification time its file had
// when the line was written, so that a later run can tell a file written since (edited) from one
// whose bytes changed while its size and time stayed (damaged). Every reader of check files passes
// over a line that does not begin with "==>", so a check file with notes checks as one without.
#ifndef DRAVIK_FILE_NOTE_H
#define DRAVIK_FILE_NOTE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A file's size and modification time, in nanoseconds since 1970-01-01T00:00:00Z.
struct file_stamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
};

inline bool operator==(const file_stamp& a, const file_stamp& b) {
  return a.size == b.size && a.modified_ns == b.modified_ns;
}
inline bool operator!=(const file_stamp& a, const file_stamp& b) {
  return !(a == b);
}

// "#: size=N modified=YYYY-MM-DDTHH:MM:SS.NNNNNNNNNZ" and a newline: the time in UTC, to the
// nanosecond, whatever the local zone.
std::string note_line_text(const file_stamp& stamp);

// The stamp that `text` (a line without its line end) holds when it is a note written by
// note_line_text; nothing for every other line.
std::optional<file_stamp> parse_note_line(const char* text, std::size_t length);

#endif
