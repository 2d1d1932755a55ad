#include "list_lines.h"

#include "open_input.h"
#include "platform.h"
#include "text_reader.h"
#include "tree_walk.h"

list_reading read_list_lines(const std::string& path, std::vector<list_line>& lines) {
  platform::raw_input file;
  if (!open_input(path, file)) {
    return list_reading::cannot_open;
  }
  text_reader reader(file);
  text_piece piece;
  read_status status;
  // A note belongs to the line right below it; a piece that begins no line is none.
  std::optional<file_stamp> note;
  bool at_line_start = true;
  while ((status = read_text_line(reader, piece)) == read_status::piece) {
    const bool whole = piece.length > 0 && piece.text[piece.length - 1] == '\n';
    std::optional<check_entry> entry = parse_check_line(piece.text, piece.length);
    if (entry) {
      lines.push_back(list_line{std::move(*entry), note});
      note.reset();
    } else {
      note = at_line_start ? parse_note_line(piece.text, whole ? piece.length - 1 : piece.length)
                           : std::nullopt;
    }
    at_line_start = whole;
  }
  list_reading result =
      status == read_status::error ? list_reading::cannot_read : list_reading::whole;
  if (result == list_reading::whole && reader.ended_at_end_of_file_byte) {
    if (reader.position < reader.filled) {
      result = list_reading::ended_early;
    } else {
      const std::ptrdiff_t got =
          platform::read_raw_input(reader.file, reader.buffer, sizeof reader.buffer);
      result = got > 0   ? list_reading::ended_early
               : got < 0 ? list_reading::cannot_read
                         : list_reading::whole;
    }
  }
  platform::close_raw_input(file);
  return result;
}

std::optional<misspelled_line> find_misspelled_line(const std::vector<list_line>& lines,
                                                    const std::vector<std::string>& roots) {
  std::vector<std::string> prefixes;
  prefixes.reserve(roots.size());
  for (const std::string& root : roots) {
    prefixes.push_back(join_path(root, ""));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t r = 0; r < roots.size(); ++r) {
      misspelling how = spelled_otherwise(lines[i].path, roots[r], prefixes[r]);
      if (how.is_misspelled) {
        return misspelled_line{i, r, std::move(how)};
      }
    }
  }
  return std::nullopt;
}
