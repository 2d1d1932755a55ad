// What generate mode makes of one path, in both commands: its outcome and its digest.
#ifndef DRAVIK_RECORD_PATH_H
#define DRAVIK_RECORD_PATH_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "digest.h"
#include "outcome.h"
#include "platform.h"

struct path_record {
  // The check file being written, matched by its own pattern or walk: recorded, it would hold
  // the digest of a file still growing and fail every later check. It gets no line and no
  // message, and counts for nothing.
  bool is_output = false;
  path_outcome outcome = path_outcome::recorded;
  // All zeros unless the file was read to its end.
  digest value{};
};

// Refuses a name that no check line can hold, without reading the file; digests the rest. Every
// block read is added to `bytes_read`, when given.
path_record record_path(const std::string& path, std::atomic<std::uint64_t>* bytes_read = nullptr);

// The same for a file that a walk listed at `path`, opened as it is now from the directory that
// listed it (platform::open_walked_file). The files in `never_recorded` (the file that standard
// output writes to, a check file being rewritten) are told by the identity of what was opened, and
// get no line, as the check file being written does.
path_record record_walked_file(const std::string& path, const platform::walk_place_ref& directory,
                               std::size_t name_at,
                               const std::vector<platform::file_identity>& never_recorded,
                               std::atomic<std::uint64_t>* bytes_read);

#endif
