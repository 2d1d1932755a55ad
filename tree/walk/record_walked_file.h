// What generate mode makes of a file that the walk listed: its outcome and its digest.
#ifndef DRAVIK_RECORD_WALKED_FILE_H
#define DRAVIK_RECORD_WALKED_FILE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "digest_file.h"
#include "record_path.h"
#include "walk_platform.h"

// What record_path makes of a file that a walk listed at `path`, opened as it is now from the
// directory that listed it (platform::open_walked_file). The files in `never_recorded` (the file
// that standard output writes to, a check file being rewritten) are told by the identity of what
// was opened, and get no line, as the check file being written does.
path_record record_walked_file(const std::string& path, const platform::walk_place_ref& directory,
                               std::size_t name_at,
                               const std::vector<platform::file_identity>& never_recorded,
                               std::atomic<std::uint64_t>* bytes_read);

// record_walked_file in two parts, for a worker that digests several files at once. The first
// opens the file: true with `file` open where it is to be digested, false with `record` whole.
bool open_walked_to_record(const std::string& path, const platform::walk_place_ref& directory,
                           std::size_t name_at,
                           const std::vector<platform::file_identity>& never_recorded,
                           path_record& record, platform::raw_input& file);
// The second takes the digest of the file that the first opened.
void take_walked_digest(path_record& record, const file_digest& actual);

#endif
