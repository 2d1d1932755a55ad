// What generate mode makes of a file that the walk listed: its outcome and its digest, and when
// asked its size and modification time.
#ifndef DRAVIK_RECORD_WALKED_FILE_H
#define DRAVIK_RECORD_WALKED_FILE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "digest_file.h"
#include "file_note.h"
#include "record_path.h"
#include "walk_platform.h"

// What record_path makes of a file that a walk listed at `path`, opened as it is now from the
// directory that listed it (platform::open_walked_file). The files in `never_recorded` (the file
// that standard output writes to, a check file being rewritten) are told by the identity of what
// was opened, and get no line, as the check file being written does.
//
// With `stamp`, the file's stamp is taken from what was opened, before and after its digest: a file
// whose size or time changed while it was read would be recorded from a mix of its old and new
// bytes, so it is not recorded (path_outcome::cannot_read), and one whose time the stamp cannot
// hold is recorded without one.
path_record record_walked_file(const std::string& path, const platform::walk_place_ref& directory,
                               std::size_t name_at,
                               const std::vector<platform::file_identity>& never_recorded,
                               std::atomic<std::uint64_t>* bytes_read,
                               std::optional<file_stamp>* stamp = nullptr);

// What an update found of a file that a kept line with a note names.
enum class kept_look {
  // Its size and time are the note's: not read.
  same,
  // They differ: read again when asked (see the record), else not read.
  differs,
  // Could not be opened and looked at, no longer a regular file, or one of `never_recorded`: the
  // line stays as it was.
  unopened,
};

// Opens the file as record_walked_file does and looks at its stamp. When it differs from `note`
// and `read_if_differs`, the file is read as record_walked_file reads it with a stamp, into
// `record` and `stamp`.
kept_look look_at_kept_file(const std::string& path, const platform::walk_place_ref& directory,
                            std::size_t name_at, const file_stamp& note, bool read_if_differs,
                            const std::vector<platform::file_identity>& never_recorded,
                            std::atomic<std::uint64_t>* bytes_read, path_record& record,
                            std::optional<file_stamp>& stamp);

// record_walked_file in two parts, for a worker that digests several files at once. The first
// opens the file: true with `file` open where it is to be digested, false with `record` whole.
bool open_walked_to_record(const std::string& path, const platform::walk_place_ref& directory,
                           std::size_t name_at,
                           const std::vector<platform::file_identity>& never_recorded,
                           path_record& record, platform::raw_input& file);
// The second takes the digest of the file that the first opened.
void take_walked_digest(path_record& record, const file_digest& actual);

#endif
