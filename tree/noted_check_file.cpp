/*
 * Gives each check line the note above it, by keeping a note's parsed value in the tracker and its
 * text in note_line from one piece to the next.
 */
#include "noted_check_file.h"

#include "check_range.h"

read_outcome read_noted_check_file(const std::string& path, const list_part* part,
                                   const std::function<void(const noted_check_line& line)>& on_line,
                                   const std::function<void()>& before_read,
                                   std::uint64_t* offset) {
  note_tracker notes;
  std::string note_line;
  return read_check_file_part(
      path, part,
      [&](const text_piece& piece, const check_entry* entry) {
        // Called for every piece, check line or not, as the tracker goes by their sequence.
        const std::optional<file_stamp> note =
            notes.take(piece.text, piece.length, entry != nullptr);
        if (entry != nullptr) {
          // Refers to the piece and to note_line, which is cleared next: on_line must copy what it
          // keeps.
          on_line(noted_check_line{*entry, note, piece.text, piece.length, note_line});
          note_line.clear();
          return;
        }
        note_line.assign(notes.holds_note() ? piece.text : "",
                         notes.holds_note() ? piece.length : 0);
      },
      before_read, offset);
}
