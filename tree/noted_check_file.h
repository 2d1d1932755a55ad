// Check files read with the notes that stand directly above their check lines.
#ifndef DRAVIK_NOTED_CHECK_FILE_H
#define DRAVIK_NOTED_CHECK_FILE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "byte_range.h"
#include "check_line.h"
#include "file_note.h"
#include "outcome.h"

// A check line and the note above it. `line` and `note_line` are the two lines as the check file
// holds them (carriage returns dropped, newlines kept), `note_line` empty where there is no note.
struct noted_check_line {
  const check_entry& entry;
  std::optional<file_stamp> note;
  const char* line;
  std::size_t line_length;
  const std::string& note_line;
};

// As read_check_file, each check line with the note that note_tracker gives it.
// With --range, of the run's `part` of the file alone (check_range.h), a null `part` for the whole:
// a note in the range before a line of this range stays with that range, and the line is read
// without it.
read_outcome read_noted_check_file(const std::string& path, const list_part* part,
                                   const std::function<void(const noted_check_line& line)>& on_line,
                                   const std::function<void()>& before_read = {},
                                   std::uint64_t* offset = nullptr);

#endif
