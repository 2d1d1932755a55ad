/*
 * Puts a listed name through tests in a fixed order: whether a line can hold it, whether it has a
 * NUL, then what kind of entry it is. Only a regular file goes on to record_walked_file.
 * names_recordable_file repeats those tests without recording, and turns down standard output as
 * well.
 */
#include "named_file.h"

#include "check_line.h"
#include "record_walked_file.h"
#include "walk_platform.h"

namespace {

bool holds_nul(const std::string& name) {
  return name.find('\0') != std::string::npos;
}

}  // namespace

named_record record_named_file(const std::string& name,
                               const std::vector<platform::file_identity>& never_recorded,
                               std::atomic<std::uint64_t>* bytes_read) {
  named_record named;
  named.recorded.outcome = recordable(name);
  if (named.recorded.outcome != path_outcome::recorded) {
    return named;
  }
  // Must come before the look-up: the system would end "a\0b" at the NUL and find the file "a".
  if (holds_nul(name)) {
    named.names_file = false;
    return named;
  }
  switch (platform::look_up(name)) {
    case platform::entry_kind::regular:
      // Opened without blocking and checked again: a FIFO swapped in since is passed over too.
      named.recorded = record_walked_file(name, nullptr, 0, never_recorded, bytes_read);
      return named;
    case platform::entry_kind::missing:
    case platform::entry_kind::directory:
      // The outcome still says recorded here, so names_file has to be tested before it.
      named.names_file = false;
      return named;
    case platform::entry_kind::link:
    case platform::entry_kind::special:
      named.recorded.outcome = path_outcome::not_regular;
      return named;
  }
  return named;
}

bool names_recordable_file(const std::string& name) {
  return recordable(name) == path_outcome::recorded && !holds_nul(name) &&
         platform::look_up(name) == platform::entry_kind::regular &&
         !platform::is_standard_output(name);
}
