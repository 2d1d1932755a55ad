#include "merge_parts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <utility>

#include "check_line.h"
#include "exit_status.h"
#include "file_note.h"
#include "open_input.h"
#include "output.h"
#include "platform.h"
#include "report.h"
#include "run_tally.h"
#include "text_reader.h"
#include "tree_report.h"

namespace {

// One part, read a check line at a time.
struct part_reader {
  explicit part_reader(platform::raw_input file) : reader(file) {}

  text_reader reader;
  // Across calls of read_next: a check line longer than one piece ends in the next call.
  note_tracker notes;
  std::uint64_t line_number = 0;
  // The check line last read, with the note that stood directly above it.
  std::optional<check_entry> entry;
  std::optional<file_stamp> note;
  bool failed = false;
};

// The next check line of `part`, or none at its end or when a read failed.
void read_next(part_reader& part) {
  part.entry.reset();
  note_tracker& notes = part.notes;
  text_piece piece;
  read_status status;
  while ((status = read_text_line(part.reader, piece)) == read_status::piece) {
    if (notes.at_line_start()) {
      ++part.line_number;
    }
    std::optional<check_entry> entry = parse_check_line(piece.text, piece.length);
    const std::optional<file_stamp> note = notes.take(piece.text, piece.length, entry.has_value());
    if (entry) {
      part.entry = std::move(entry);
      part.note = note;
      return;
    }
  }
  part.failed = status == read_status::error;
}

}  // namespace

int merge_parts(const std::vector<std::string>& parts) {
  run_tally tally;
  std::vector<std::unique_ptr<part_reader>> readers;
  readers.reserve(parts.size());
  bool all_opened = true;
  for (const std::string& path : parts) {
    platform::raw_input file;
    if (!open_input(path, file)) {
      report_check_file(read_outcome::cannot_open, path);
      all_opened = false;
      continue;
    }
    readers.push_back(std::make_unique<part_reader>(file));
  }
  // A merge without a part would pass for the whole.
  if (!all_opened) {
    for (const std::unique_ptr<part_reader>& part : readers) {
      platform::close_raw_input(part->reader.file);
    }
    return exit_trouble;
  }

  // The part whose line comes next on top: the least path, of the first part among equals.
  using head = std::pair<std::string, std::size_t>;
  std::priority_queue<head, std::vector<head>, std::greater<head>> heads;
  const auto take_next = [&](std::size_t i) {
    part_reader& part = *readers[i];
    read_next(part);
    if (part.entry) {
      heads.emplace(part.entry->path, i);
    }
  };
  for (std::size_t i = 0; i < readers.size(); ++i) {
    take_next(i);
  }
  bool in_order = true;
  while (!heads.empty() && in_order) {
    const std::size_t i = heads.top().second;
    heads.pop();
    part_reader& part = *readers[i];
    if (part.note) {
      write_out(note_line_text(*part.note));
    }
    write_out(check_line_text(part.entry->expected, part.entry->path));
    const std::string previous = std::move(part.entry->path);
    take_next(i);
    if (part.entry && !(previous < part.entry->path)) {
      report_part_out_of_order(parts[i], part.line_number, part.entry->path);
      in_order = false;
    }
  }
  bool any_failed = !in_order;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (readers[i]->failed) {
      report_check_file(read_outcome::cannot_read, parts[i]);
      any_failed = true;
    }
    platform::close_raw_input(readers[i]->reader.file);
  }
  close_standard_output(tally);
  return any_failed || tally.output_failed ? exit_trouble : exit_ok;
}
