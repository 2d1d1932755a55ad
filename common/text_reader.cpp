#include "text_reader.h"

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
      reader.filled = std::fread(reader.buffer, 1, sizeof reader.buffer, reader.file);
      if (reader.filled == 0) {
        reader.ended = true;
        if (std::ferror(reader.file)) {
          piece.length = 0;
          return read_status::error;
        }
        return piece.length > 0 ? read_status::piece : read_status::end;
      }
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
