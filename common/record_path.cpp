/*
 * Rules out the output file, then unrecordable names, before it digests anything.
 */
#include "record_path.h"

#include "check_line.h"
#include "digest_file.h"
#include "platform.h"

path_record record_path(const std::string& path, std::atomic<std::uint64_t>* bytes_read) {
  path_record record;
  // Compares file identities, so another spelling of the path matches too.
  if (platform::is_standard_output(path)) {
    record.is_output = true;
    return record;
  }
  record.outcome = recordable(path);
  if (record.outcome == path_outcome::recorded) {
    const file_digest actual = digest_file(path, bytes_read);
    record.value = actual.value;
    // A failed read replaces the outcome that the name alone had earned.
    if (actual.outcome != read_outcome::read) {
      record.outcome = read_failure<path_outcome>(actual.outcome);
    }
  }
  return record;
}
