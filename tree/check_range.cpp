#include "check_range.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "check_mode.h"
#include "file_note.h"
#include "list_input.h"
#include "open_input.h"
#include "text_reader.h"
#include "tree_report.h"

namespace {

// More than the longest note line: the size, the time and a CR LF.
constexpr std::uint64_t note_look_back = 128;

// The scan for byte 1A reads in blocks of this size: it only looks for one byte.
constexpr std::size_t scan_block_size = std::size_t{1} << 20;

// Whether the first `size` bytes of `file`, read from its start, hold byte 1A, or could not all be
// read: a whole read of the file then ends before the byte after them.
bool ends_within(platform::raw_input file, std::uint64_t size) {
  const std::unique_ptr<char[]> block(new char[scan_block_size]);
  while (size > 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(scan_block_size, size));
    const std::ptrdiff_t got = platform::read_raw_input(file, block.get(), want);
    if (got <= 0) {
      return true;
    }
    if (std::memchr(block.get(), text_end_of_file, static_cast<std::size_t>(got)) != nullptr) {
      return true;
    }
    size -= static_cast<std::uint64_t>(got);
  }
  return false;
}

// The pieces of the lines that begin in `records` of an opened check file, each to `on_piece`
// with the check line it holds or null, until it returns false.
read_outcome read_lines(platform::raw_input file, const byte_range& records,
                        const std::function<bool(const text_piece&, const check_entry*)>& on_piece,
                        const std::function<void()>& before_read) {
  if (records.begin >= records.end) {
    return read_outcome::read;
  }
  // The reading begins a little before the range, far enough to take the line before its first
  // whole, should that be the note of its first check line (the note is the range before's last
  // line); the bytes before the range also tell whether a line begins with it.
  const std::uint64_t start = records.begin - std::min(records.begin, note_look_back);
  if (start > 0 && (ends_within(file, start) || !platform::seek_raw_input(file, start))) {
    return read_outcome::read;
  }
  const std::unique_ptr<text_reader> reader(new text_reader(file));
  reader->before_read = before_read;
  text_piece piece;
  // Passing over the end of a line that begins before the reading.
  bool passing_over = start > 0;
  bool at_line_start = !passing_over;
  // The line at hand began before the range; the last such line, whole, when it is a note.
  bool line_before = false;
  std::unique_ptr<text_piece> note_before;
  for (;;) {
    const std::uint64_t piece_at = start + reader->consumed - (reader->filled - reader->position);
    const read_status status = read_text_line(*reader, piece);
    if (status != read_status::piece) {
      return status == read_status::error ? read_outcome::cannot_read : read_outcome::read;
    }
    const bool ends_line = piece.text[piece.length - 1] == '\n';
    if (passing_over) {
      passing_over = !ends_line;
      at_line_start = ends_line;
      continue;
    }
    if (at_line_start) {
      line_before = piece_at < records.begin;
    }
    if (line_before) {
      const bool note = at_line_start && ends_line && parse_note_line(piece.text, piece.length - 1);
      if (note && !note_before) {
        note_before.reset(new text_piece);
      }
      if (note) {
        *note_before = piece;
      } else {
        note_before.reset();
      }
      at_line_start = ends_line;
      continue;
    }
    if (at_line_start && piece_at >= records.end) {
      return read_outcome::read;
    }
    if (note_before) {
      if (!on_piece(*note_before, nullptr)) {
        return read_outcome::read;
      }
      note_before.reset();
    }
    at_line_start = ends_line;
    const std::optional<check_entry> entry = parse_check_line(piece.text, piece.length);
    if (!on_piece(piece, entry ? &*entry : nullptr)) {
      return read_outcome::read;
    }
  }
}

read_outcome read_part(const std::string& path, const list_part& part,
                       const std::function<bool(const text_piece&, const check_entry*)>& on_piece,
                       const std::function<void()>& before_read) {
  platform::raw_input file;
  if (!open_input(path, file)) {
    return part.holds_start ? read_outcome::cannot_open : read_outcome::read;
  }
  const read_outcome outcome = read_lines(file, part.records, on_piece, before_read);
  platform::close_raw_input(file);
  return outcome;
}

}  // namespace

std::vector<std::uint64_t> check_file_sizes(const std::vector<std::string>& paths) {
  std::vector<std::uint64_t> sizes;
  for (const std::string& path : paths) {
    std::uint64_t size = 0;
    if (!platform::regular_file_size(path, size)) {
      report_option_error("option '--range' needs regular files: '" + path + "' is not one");
    }
    sizes.push_back(size);
  }
  return sizes;
}

read_outcome read_check_file_part(
    const std::string& path, const list_part* part,
    const std::function<void(const text_piece& piece, const check_entry* entry)>& on_piece,
    const std::function<void()>& before_read, std::uint64_t* offset) {
  if (part == nullptr) {
    return read_check_pieces(path, on_piece, before_read, offset);
  }
  return read_part(
      path, *part,
      [&](const text_piece& piece, const check_entry* entry) {
        on_piece(piece, entry);
        return true;
      },
      before_read);
}

bool check_lines_beyond_range(const std::vector<std::string>& paths,
                              const std::vector<std::uint64_t>& sizes, const tree_shard& range) {
  return found_beyond_range(sizes, range, [&](std::size_t i, const list_part& after) {
    bool found = false;
    read_part(
        paths[i], after,
        [&](const text_piece&, const check_entry* entry) {
          found = entry != nullptr;
          return !found;
        },
        nullptr);
    return found;
  });
}
