/*
 * Opens a file that the walk listed, turns away what gets no digest, and reads the rest into a
 * path_record. Recording a file anew and looking again at a kept one share the same opening, the
 * same check against the never-recorded files, and digest_opened, which closes what it reads.
 * Where a stamp is wanted it is taken from the open handle on both sides of the reading, so the
 * file must stay open until the second one.
 */
#include "record_walked_file.h"

#include <algorithm>

#include "check_line.h"
#include "digest_file.h"
#include "stamped_digest.h"

namespace {

bool is_never_recorded(const platform::file_identity& identity,
                       const std::vector<platform::file_identity>& never_recorded) {
  return std::any_of(
      never_recorded.begin(), never_recorded.end(),
      [&](const platform::file_identity& never) { return platform::same_file(identity, never); });
}

// Gives `recorded` for a file that opened, which means only that nothing stands against it yet: a
// later step may still change the outcome.
path_outcome opened_outcome(platform::walked_open opened) {
  switch (opened) {
    case platform::walked_open::opened:
      break;
    case platform::walked_open::not_regular:
      return path_outcome::not_regular;
    case platform::walked_open::link:
      return path_outcome::link_not_followed;
    case platform::walked_open::cannot_open:
      return path_outcome::cannot_open;
  }
  return path_outcome::recorded;
}

// Digests the opened `file` and closes it. With `stamp`, whose `before` was taken at its opening,
// the stamp after reading must be the same for the file to be recorded.
void digest_opened(platform::raw_input file, std::atomic<std::uint64_t>* bytes_read,
                   path_record& record, std::optional<file_stamp>* stamp,
                   const std::optional<file_stamp>& before) {
  file_digest actual = digest_opened_file(file, bytes_read);
  if (stamp != nullptr && actual.outcome == read_outcome::read) {
    // Two empty stamps compare equal too, so a file whose stamp cannot be held is still recorded,
    // with `*stamp` left empty.
    if (stamp_of(file) == before) {
      *stamp = before;
    } else {
      // The digest already computed is dropped with the outcome, so take_walked_digest sees an
      // ordinary failed read.
      actual = file_digest{{}, read_outcome::cannot_read};
    }
  }
  platform::close_raw_input(file);
  take_walked_digest(record, actual);
}

}  // namespace

path_record record_walked_file(const std::string& path, const platform::walk_place_ref& directory,
                               std::size_t name_at,
                               const std::vector<platform::file_identity>& never_recorded,
                               std::atomic<std::uint64_t>* bytes_read,
                               std::optional<file_stamp>* stamp) {
  path_record record;
  platform::raw_input file;
  if (open_walked_to_record(path, directory, name_at, never_recorded, record, file)) {
    const std::optional<file_stamp> before = stamp != nullptr ? stamp_of(file) : std::nullopt;
    digest_opened(file, bytes_read, record, stamp, before);
  }
  return record;
}

kept_look look_at_kept_file(const std::string& path, const platform::walk_place_ref& directory,
                            std::size_t name_at, const file_stamp& note, bool read_if_differs,
                            const std::vector<platform::file_identity>& never_recorded,
                            std::atomic<std::uint64_t>* bytes_read, path_record& record,
                            std::optional<file_stamp>& stamp) {
  platform::raw_input file;
  platform::file_identity identity;
  // `name_at` is where the name begins in `path`: for "src/a.c" and 4, the directory is asked for
  // "a.c".
  if (opened_outcome(platform::open_walked_file(directory, path.c_str() + name_at, path, file,
                                                identity)) != path_outcome::recorded) {
    return kept_look::unopened;
  }
  if (is_never_recorded(identity, never_recorded)) {
    platform::close_raw_input(file);
    return kept_look::unopened;
  }
  const std::optional<file_stamp> before = stamp_of(file);
  // An empty `before` never equals a note, so a file without a usable stamp counts as differing.
  if (before == note) {
    platform::close_raw_input(file);
    return kept_look::same;
  }
  // Without a reading, `record` and `stamp` stay as the caller passed them.
  if (read_if_differs) {
    digest_opened(file, bytes_read, record, &stamp, before);
  } else {
    platform::close_raw_input(file);
  }
  return kept_look::differs;
}

bool open_walked_to_record(const std::string& path, const platform::walk_place_ref& directory,
                           std::size_t name_at,
                           const std::vector<platform::file_identity>& never_recorded,
                           path_record& record, platform::raw_input& file) {
  // The path is judged before anything is opened, so a refused one costs no handle.
  record.outcome = recordable(path);
  if (record.outcome != path_outcome::recorded) {
    return false;
  }
  platform::file_identity identity;
  record.outcome = opened_outcome(
      platform::open_walked_file(directory, path.c_str() + name_at, path, file, identity));
  if (record.outcome != path_outcome::recorded) {
    return false;
  }
  if (is_never_recorded(identity, never_recorded)) {
    platform::close_raw_input(file);
    // The outcome is still `recorded` here; `is_output` is what tells this record from one with a
    // digest to come.
    record.is_output = true;
    return false;
  }
  return true;
}

void take_walked_digest(path_record& record, const file_digest& actual) {
  record.value = actual.value;
  // A successful read leaves the outcome as it was, so it has to be set before this call.
  if (actual.outcome != read_outcome::read) {
    record.outcome = read_failure<path_outcome>(actual.outcome);
  }
}
