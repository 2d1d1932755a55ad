// A check line's file digested with its size and modification time, taken from the file opened
// before and after reading it, to tell damage from an edit.
#ifndef DRAVIK_STAMPED_DIGEST_H
#define DRAVIK_STAMPED_DIGEST_H

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "digest_file.h"
#include "file_note.h"
#include "outcome.h"
#include "platform.h"

// What a FAILED line with a note says of its file.
enum class note_verdict {
  // Not a FAILED line whose file was read, or no note.
  none,
  // The file was read to its end with the size and time that its note records, unchanged while it
  // was read: its bytes changed though it was not written since.
  damaged,
  // Its size or time differs from the note, or changed while it was read: an edit.
  written_since,
};

struct stamped_digest {
  file_digest digest;
  // Both empty unless the file was opened and the system told them; `after` also unless the file
  // was read to its end with a digest other than the one expected.
  std::optional<file_stamp> before;
  std::optional<file_stamp> after;
};

// The size and time of the opened `file` as the system tells them now; nothing where it cannot.
std::optional<file_stamp> stamp_of(platform::raw_input file);

// digest_file, with the stamps of the file that was opened. Only a FAILED line asks whether its
// file changed while it was read, so the stamp after the reading is taken only where the digest
// is not `expected`.
stamped_digest digest_stamped_file(const std::string& path, const digest& expected,
                                   std::atomic<std::uint64_t>* bytes_read = nullptr);

// What a line that came to `outcome`, with the note `note`, says of its file `read`.
note_verdict judge_note(line_outcome outcome, const std::optional<file_stamp>& note,
                        const stamped_digest& read);

#endif
