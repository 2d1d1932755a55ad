/*
 * Brackets the digesting of one open file with two stamps, the second only on a mismatch, so that
 * judge_note can hold both against a noted stamp; once opened, the file is closed here.
 */
#include "stamped_digest.h"

#include "open_input.h"

std::optional<file_stamp> stamp_of(platform::raw_input file) {
  file_stamp stamp;
  if (!platform::input_size_and_time(file, stamp.size, stamp.modified_ns)) {
    return std::nullopt;
  }
  return stamp;
}

stamped_digest digest_stamped_file(const std::string& path, const digest& expected,
                                   std::atomic<std::uint64_t>* bytes_read) {
  stamped_digest result;
  platform::raw_input file;
  if (!open_input(path, file)) {
    return result;
  }
  result.before = stamp_of(file);
  result.digest = digest_opened_file(file, bytes_read);
  if (result.digest.outcome == read_outcome::read && result.digest.value != expected) {
    result.after = stamp_of(file);
  }
  platform::close_raw_input(file);
  return result;
}

note_verdict judge_note(line_outcome outcome, const std::optional<file_stamp>& note,
                        const stamped_digest& read) {
  if (outcome != line_outcome::failed || !note) {
    return note_verdict::none;
  }
  // A missing stamp counts as a difference: if the size and time before match the note but none
  // could be had after, the verdict is written_since, not damaged.
  const bool unchanged = read.before && read.after && *read.before == *note && *read.after == *note;
  return unchanged ? note_verdict::damaged : note_verdict::written_since;
}
