/*
 * Cuts a raw byte stream into pieces at newlines or at the size limit. The buffer and its position
 * stay in the reader between calls, so one read can yield many pieces and one piece can span
 * several reads. A caller repeats read_text_line with the same reader until it returns something
 * other than piece.
 */
#include "text_reader.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

namespace {

constexpr unsigned char carriage_return = 0x0D;

}  // namespace

read_status read_text_line(text_reader& reader, text_piece& piece) {
  piece.length = 0;
  if (reader.ended) {
    return read_status::end;
  }
  for (;;) {
    if (reader.position == reader.filled) {
      reader.position = 0;
      if (reader.before_read) {
        reader.before_read();
      }
      const std::ptrdiff_t got =
          platform::read_raw_input(reader.file, reader.buffer, sizeof reader.buffer);
      if (got <= 0) {
        reader.filled = 0;
        // Set for a failed read too, so the error is returned once and later calls give end.
        reader.ended = true;
        if (got < 0) {
          piece.length = 0;
          return read_status::error;
        }
        return piece.length > 0 ? read_status::piece : read_status::end;
      }
      reader.filled = static_cast<std::size_t>(got);
      reader.consumed += reader.filled;
    }
    // The bytes up to the next line end go over at once where they hold no CR and no end-of-file
    // byte, as in most check files; where they do, the rest of what was read goes byte by byte.
    const unsigned char* const from = reader.buffer + reader.position;
    // Never 0 here: an empty buffer was refilled above and a full piece has already been returned.
    // With 2000 bytes in the piece and 500 unread without a newline, run is 47 and 453 bytes wait
    // for the next call.
    std::size_t run = std::min(reader.filled - reader.position, text_piece_max - piece.length);
    if (const void* end = std::memchr(from, '\n', run)) {
      run = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - from) + 1;
    }
    if (std::memchr(from, carriage_return, run) == nullptr &&
        std::memchr(from, text_end_of_file, run) == nullptr) {
      std::memcpy(piece.text + piece.length, from, run);
      piece.length += run;
      reader.position += run;
      if (piece.text[piece.length - 1] == '\n' || piece.length == text_piece_max) {
        return read_status::piece;
      }
      // Neither a newline nor a full piece means that the buffer is used up, so the next read adds
      // to the same piece.
      continue;
    }
    while (reader.position < reader.filled) {
      const unsigned char c = reader.buffer[reader.position++];
      if (c == carriage_return) {
        continue;
      }
      if (c == static_cast<unsigned char>(text_end_of_file)) {
        reader.ended = true;
        reader.ended_at_end_of_file_byte = true;
        return piece.length > 0 ? read_status::piece : read_status::end;
      }
      piece.text[piece.length++] = static_cast<char>(c);
      if (c == '\n' || piece.length == text_piece_max) {
        return read_status::piece;
      }
    }
  }
}
