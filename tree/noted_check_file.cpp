#include "noted_check_file.h"

#include "check_range.h"

read_outcome read_noted_check_file(const std::string& path, const list_part* part,
                                   const std::function<void(const noted_check_line& line)>& on_line,
                                   const std::function<void()>& before_read,
                                   std::uint64_t* offset) {
  bool at_line_start = true;
  std::optional<file_stamp> note;
  std::string note_line;
  return read_check_file_part(
      path, part,
      [&](const text_piece& piece, const check_entry* entry) {
        const bool starts_line = at_line_start;
        const bool ends_line = piece.length > 0 && piece.text[piece.length - 1] == '\n';
        at_line_start = ends_line;
        if (entry != nullptr) {
          on_line(noted_check_line{*entry, note, piece.text, piece.length, note_line});
          note.reset();
          note_line.clear();
          return;
        }
        note =
            starts_line && ends_line ? parse_note_line(piece.text, piece.length - 1) : std::nullopt;
        note_line.assign(note ? piece.text : "", note ? piece.length : 0);
      },
      before_read, offset);
}
