/*
 * Drops CRs and everything from the first 1A byte before cutting, so neither counts towards a
 * piece's length; the parser then takes one piece at a time.
 */
#include "reference_check_file.h"

#include "veltrane/veltrane.h"

namespace {

constexpr std::size_t longest_piece = 2047;
constexpr std::size_t path_start = 68;

// Bytes from 128 up count as negative and so take the digit branch: 0xFF gives 255 - 48 = 207.
std::uint8_t reference_digit(char c) {
  int code = static_cast<unsigned char>(c);
  if ('a' <= code && code <= 'z') code -= 'a' - 'A';
  const int as_signed = code >= 128 ? code - 256 : code;
  const int value = as_signed >= 'A' ? code - 55 : code - 48;
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

std::vector<std::string> reference_pieces(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size && bytes[i] != 0x1A; ++i) {
    if (bytes[i] != '\r') text.push_back(static_cast<char>(bytes[i]));
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    piece.push_back(c);
    // A newline counts towards the 2047 bytes, so 2047 other bytes before it leave it as a piece
    // of its own.
    if (c == '\n' || piece.size() == longest_piece) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

std::optional<reference_entry> reference_parse(const std::string& piece) {
  std::string text = piece.substr(0, piece.find('\0'));
  // The length is tested with the newline still on, so 68 bytes and a newline pass with an empty
  // path.
  if (text.size() <= path_start || text.compare(0, 3, "==>") != 0) return std::nullopt;
  if (text.back() == '\n') text.pop_back();
  reference_entry entry;
  for (std::size_t k = 0; k < entry.expected.size(); ++k) {
    const unsigned high = reference_digit(text[3 + 2 * k]);
    const unsigned low = reference_digit(text[4 + 2 * k]);
    // Digits may exceed 15 and the sum wraps: "zz" is 35 * 16 + 35 = 595, which gives 83.
    entry.expected[k] = static_cast<std::uint8_t>((high * 16 + low) % 256);
  }
  entry.path = text.substr(path_start);
  return entry;
}

digest reference_digest(const std::string& content) {
  veltrane engine;
  for (char c : content) engine.step(static_cast<std::uint8_t>(c));
  digest value;
  engine.finish(value.data(), static_cast<std::uint8_t>(value.size()));
  return value;
}
