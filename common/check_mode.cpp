/*
 * Turns the lines of a check file into verdicts on the files they name. Each piece goes through
 * parse_check_line to a callback; read_check_file drops pieces without an entry, and
 * verify_check_file digests the file each remaining entry names. All of it runs synchronously, so
 * a callback returns before the next piece is read.
 */
#include "check_mode.h"

#include "open_input.h"

line_outcome judge_check_line(const check_entry& entry, const file_digest& actual) {
  // The outcome is settled first: after a failed read the value is no digest and must not be
  // compared.
  if (actual.outcome != read_outcome::read) {
    return read_failure<line_outcome>(actual.outcome);
  }
  return actual.value == entry.expected ? line_outcome::ok : line_outcome::failed;
}

read_outcome read_check_pieces(
    const std::string& path,
    const std::function<void(const text_piece& piece, const check_entry* entry)>& on_piece,
    const std::function<void()>& before_read, std::uint64_t* offset) {
  // Read as bytes: the reader applies the text rules itself, alike on every platform.
  platform::raw_input file;
  if (!open_input(path, file)) {
    return read_outcome::cannot_open;
  }

  text_reader reader(file);
  reader.before_read = before_read;
  text_piece piece;
  read_status status;
  while ((status = read_text_line(reader, piece)) == read_status::piece) {
    const std::optional<check_entry> entry = parse_check_line(piece.text, piece.length);
    // Bytes still buffered are subtracted: with 5000 consumed, 904 filled and position 100, the
    // offset is 4196. Pieces without an entry leave the previous offset standing.
    if (entry && offset != nullptr) {
      *offset = reader.consumed - (reader.filled - reader.position);
    }
    // The entry lives only for this turn of the loop, so a callback that keeps it must copy it.
    on_piece(piece, entry ? &*entry : nullptr);
  }
  platform::close_raw_input(file);
  return status == read_status::error ? read_outcome::cannot_read : read_outcome::read;
}

read_outcome read_check_file(const std::string& path,
                             const std::function<void(const check_entry& entry)>& on_entry,
                             const std::function<void()>& before_read, std::uint64_t* offset) {
  return read_check_pieces(
      path,
      [&](const text_piece&, const check_entry* entry) {
        if (entry != nullptr) {
          on_entry(*entry);
        }
      },
      before_read, offset);
}

read_outcome verify_check_file(const std::string& path, const on_check_line& on_line) {
  return read_check_file(path, [&](const check_entry& entry) {
    const file_digest actual = digest_file(entry.path);
    on_line(judge_check_line(entry, actual), entry, actual.value);
  });
}
