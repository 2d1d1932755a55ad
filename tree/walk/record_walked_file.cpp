#include "record_walked_file.h"

#include <algorithm>

#include "check_line.h"
#include "digest_file.h"

path_record record_walked_file(const std::string& path, const platform::walk_place_ref& directory,
                               std::size_t name_at,
                               const std::vector<platform::file_identity>& never_recorded,
                               std::atomic<std::uint64_t>* bytes_read) {
  path_record record;
  record.outcome = recordable(path);
  if (record.outcome != path_outcome::recorded) {
    return record;
  }
  platform::raw_input file;
  platform::file_identity identity;
  switch (platform::open_walked_file(directory, path.c_str() + name_at, path, file, identity)) {
    case platform::walked_open::opened:
      break;
    case platform::walked_open::not_regular:
      record.outcome = path_outcome::not_regular;
      return record;
    case platform::walked_open::link:
      record.outcome = path_outcome::link_not_followed;
      return record;
    case platform::walked_open::cannot_open:
      record.outcome = path_outcome::cannot_open;
      return record;
  }
  if (std::any_of(never_recorded.begin(), never_recorded.end(),
                  [&](const platform::file_identity& never) {
                    return platform::same_file(identity, never);
                  })) {
    platform::close_raw_input(file);
    record.is_output = true;
    return record;
  }
  const file_digest actual = digest_open_file(file, bytes_read);
  record.value = actual.value;
  if (actual.outcome != read_outcome::read) {
    record.outcome = read_failure<path_outcome>(actual.outcome);
  }
  return record;
}
