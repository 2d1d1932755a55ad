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

// The length of note_line_text(stamp), its newline included, told without writing it.
std::size_t note_line_length(const file_stamp& stamp);

// The stamp that `text` (a line without its line end) holds when it is a note written by
// note_line_text; nothing for every other line.
std::optional<file_stamp> parse_note_line(const char* text, std::size_t length);

// Follows the pieces of a check file, in order, for the note that stands directly above each check
// line. A note belongs to a check line when it is a whole line of its own (it begins where a line
// begins, not in the second piece of a long line, and ends with its newline) and the check line
// follows it at once: a note above any other line, or above another note, belongs to none.
class note_tracker {
 public:
  // Takes the next piece of `length` bytes, newline kept, `is_check_line` when it holds one: for a
  // check line, the note directly above it; nothing for any other piece.
  std::optional<file_stamp> take(const char* text, std::size_t length, bool is_check_line);

  // The piece last taken is a note, which a check line right after it would take.
  bool holds_note() const { return note_.has_value(); }

  // The next piece begins a line.
  bool at_line_start() const { return at_line_start_; }

 private:
  std::optional<file_stamp> note_;
  bool at_line_start_ = true;
};

#endif
