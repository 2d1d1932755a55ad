#include "record_walked_file.h"

#include <algorithm>

#include "check_line.h"
#include "digest_file.h"

bool open_walked_to_record(const std::string& path, const platform::walk_place_ref& directory,
                           std::size_t name_at,
                           const std::vector<platform::file_identity>& never_recorded,
                           path_record& record, platform::raw_input& file) {
  record.outcome = recordable(path);
  if (record.outcome != path_outcome::recorded) {
    return false;
  }
  platform::file_identity identity;
  switch (platform::open_walked_file(directory, path.c_str() + name_at, path, file, identity)) {
    case platform::walked_open::opened:
      break;
    case platform::walked_open::not_regular:
      record.outcome = path_outcome::not_regular;
      return false;
    case platform::walked_open::link:
      record.outcome = path_outcome::link_not_followed;
      return false;
    case platform::walked_open::cannot_open:
      record.outcome = path_outcome::cannot_open;
      return false;
  }
  if (std::any_of(never_recorded.begin(), never_recorded.end(),
                  [&](const platform::file_identity& never) {
                    return platform::same_file(identity, never);
                  })) {
    platform::close_raw_input(file);
    record.is_output = true;
    return false;
  }
  return true;
}

void take_walked_digest(path_record& record, const file_digest& actual) {
  record.value = actual.value;
  if (actual.outcome != read_outcome::read) {
    record.outcome = read_failure<path_outcome>(actual.outcome);
  }
}

path_record record_walked_file(const std::string& path, const platform::walk_place_ref& directory,
                               std::size_t name_at,
                               const std::vector<platform::file_identity>& never_recorded,
                               std::atomic<std::uint64_t>* bytes_read) {
  path_record record;
  platform::raw_input file;
  if (open_walked_to_record(path, directory, name_at, never_recorded, record, file)) {
    take_walked_digest(record, digest_open_file(file, bytes_read));
  }
  return record;
}
