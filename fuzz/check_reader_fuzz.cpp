// Arbitrary bytes as a check file, through the reader and parser that verify_check_file uses,
// held against the reference reading of the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check_line.h"
#include "fuzz_check.h"
#include "reference_check_file.h"
#include "text_reader.h"

namespace {

// Holds one piece against its reference text first and parses both only then, so a disagreement
// below lies in the parsers and not in the cutting.
void check_piece(const text_piece& piece, const std::string& expected) {
  fuzz_require(piece.length <= text_piece_max, "piece longer than 2047 bytes");
  // Built from the explicit length, so that NUL bytes inside a piece are kept and compared too.
  const std::string got(piece.text, piece.length);
  fuzz_require(got == expected, "piece differs from the reference");
  fuzz_require(got.find_first_of("\r\x1a") == std::string::npos, "CR or 1A in a piece");

  const std::optional<check_entry> entry = parse_check_line(piece.text, piece.length);
  const std::optional<reference_entry> reference = reference_parse(expected);
  fuzz_require(entry.has_value() == reference.has_value(), "check line taken or refused wrongly");
  // Both sides refused the piece, which counts as agreement.
  if (!entry) return;
  fuzz_require(entry->expected == reference->expected, "expected digest differs");
  fuzz_require(entry->path == reference->path, "path differs");
  // The length 3 puts the NUL into the set; without it the literal would end at "\r".
  fuzz_require(entry->path.find_first_of(std::string("\n\r\0", 3)) == std::string::npos,
               "newline, CR or NUL in a path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> expected = reference_pieces(data, size);

  // The reader reads the file's descriptor, so the bytes go into a file that lives in memory.
  const int fd = memfd_create("check_file", 0);
  fuzz_require(fd >= 0, "memfd_create");
  fuzz_require(write(fd, data, size) == static_cast<ssize_t>(size), "write");
  // The write left the offset at the end of the file, where the reader would find nothing.
  fuzz_require(lseek(fd, 0, SEEK_SET) == 0, "lseek");
  const platform::raw_input file{fd};

  text_reader reader(file);
  text_piece piece;
  std::size_t count = 0;
  read_status status;
  while ((status = read_text_line(reader, piece)) == read_status::piece) {
    // Must come before expected[count] is read, since the reader may deliver a piece too many.
    fuzz_require(count < expected.size(), "more pieces than the reference");
    check_piece(piece, expected[count]);
    ++count;
  }
  fuzz_require(status == read_status::end, "read error on a memory file");
  fuzz_require(count == expected.size(), "fewer pieces than the reference");
  // Once the end is reported, another call must report it again and deliver no further piece.
  fuzz_require(read_text_line(reader, piece) == read_status::end, "reading goes on after its end");
  platform::close_raw_input(file);
  return 0;
}
