/*
 * Reads a check file piece by piece and skips whatever does not parse as a check line. Each entry
 * is verified, its file digested and the result printed, before the next piece is read. Problems
 * are gathered in the caller's run_tally, whose flags are set here but never cleared.
 */
#include "check_mode.h"

#include <cstdio>
#include <string>

#include "check_line.h"
#include "digest_file.h"
#include "open_input.h"
#include "text_reader.h"

namespace {

void verify_entry(const check_entry& entry, run_tally& tally) {
  const file_digest actual = digest_file(entry.path);
  if (!actual.read_ok) {
    tally.unreadable = true;
  }
  // read_ok is needed here too: an unreadable file has the all-zero digest, which would match an
  // expected value of 64 zeros. Such a file sets both flags and gets the FAILED report.
  if (actual.read_ok && actual.value == entry.expected) {
    std::printf("OK: %s\n", entry.path.c_str());
    return;
  }
  tally.check_failed = true;
  // One write: standard error is unbuffered, and the three lines belong together.
  const std::string report = "FAILED: " + entry.path +
                             "\n EXPECTED: " + digest_text(entry.expected) +
                             "\n    FOUND: " + digest_text(actual.value) + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
}

}  // namespace

bool verify_check_file(const std::string& path, run_tally& tally) {
  // Opened in binary mode: the reader applies the text rules itself, alike on every platform.
  std::FILE* file = open_input(path);
  if (file == nullptr) {
    tally.unreadable = true;
    return false;
  }

  text_reader reader(file);
  text_piece piece;
  bool found = false;
  read_status status;
  while ((status = read_text_line(reader, piece)) == read_status::piece) {
    const std::optional<check_entry> entry = parse_check_line(piece.text, piece.length);
    if (entry) {
      found = true;
      verify_entry(*entry, tally);
    }
  }
  // Entries verified before the error keep their results, so the return value can still be true.
  if (status == read_status::error) {
    std::fprintf(stderr, "Can't read %s\n", path.c_str());
    tally.unreadable = true;
  }
  std::fclose(file);
  return found;
}
