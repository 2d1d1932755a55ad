// What generate mode makes of one path, in both commands: its outcome and its digest.
#ifndef DRAVIK_RECORD_PATH_H
#define DRAVIK_RECORD_PATH_H

#include <atomic>
#include <cstdint>
#include <string>

#include "digest.h"
#include "outcome.h"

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

#endif
