// Reads a check file as text, the same way on every platform: every carriage return is dropped,
// the first byte 1A ends the file, and lines arrive in pieces of at most 2047 bytes.
#ifndef DRAVIK_TEXT_READER_H
#define DRAVIK_TEXT_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform.h"
#include "read_block.h"

constexpr std::size_t text_piece_max = 2047;
// The byte that ends a check file wherever it stands.
constexpr char text_end_of_file = '\x1A';

// One line, or one piece of a longer line; it keeps its newline when it has one and may hold
// NUL bytes.
struct text_piece {
  char text[text_piece_max + 1];
  std::size_t length = 0;
};

struct text_reader {
  explicit text_reader(platform::raw_input source) : file(source) {}

  platform::raw_input file;
  // Called before each read of the file, which may wait for a pipe's writer.
  std::function<void()> before_read;
  unsigned char buffer[read_block_size];
  std::size_t position = 0;
  std::size_t filled = 0;
  bool ended = false;
  // A byte 1A ended the reading; whatever follows it is not read.
  bool ended_at_end_of_file_byte = false;
  // Every byte read from the file so far, the buffer's included.
  std::uint64_t consumed = 0;
};

enum class read_status { piece, end, error };

// Delivers the next piece. A read error drops the piece it happens in and ends the reading; the
// last line of the file may lack its newline.
read_status read_text_line(text_reader& reader, text_piece& piece);

#endif
