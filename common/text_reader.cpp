#include "text_reader.h"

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
    while (reader.position < reader.filled) {
      const unsigned char c = reader.buffer[reader.position++];
      if (c == carriage_return) {
        continue;
      }
      if (c == static_cast<unsigned char>(text_end_of_file)) {
        reader.ended = true;
        return piece.length > 0 ? read_status::piece : read_status::end;
      }
      piece.text[piece.length++] = static_cast<char>(c);
      if (c == '\n' || piece.length == text_piece_max) {
        return read_status::piece;
      }
    }
  }
}
