/*
 * Turns the outcomes a run meets into counters in a run_tally that the caller owns, and those
 * counters into an exit status. The count functions may come in any order but one:
 * count_moved_check_line takes back a count that must already be there. The two status functions
 * change nothing and weigh different counters, so they belong after the last count.
 */
#include "run_tally.h"

void count_path(run_tally& tally, path_outcome outcome) {
  switch (outcome) {
    case path_outcome::recorded:
      tally.any_found = true;
      return;
    case path_outcome::cannot_open:
    case path_outcome::cannot_read:
      tally.any_found = true;
      ++tally.unread;
      return;
    case path_outcome::name_has_line_break:
    case path_outcome::name_has_end_of_file:
    case path_outcome::name_too_long:
      ++tally.not_recorded;
      return;
    // Leaves any_found alone too, so a run that met nothing else ends with exit_trouble in
    // final_status.
    case path_outcome::not_regular:
      return;
    case path_outcome::link_not_followed:
      ++tally.links_not_followed;
      return;
  }
}

void count_check_line(run_tally& tally, line_outcome outcome) {
  tally.any_found = true;
  switch (outcome) {
    case line_outcome::ok:
      return;
    case line_outcome::failed:
      ++tally.failed_lines;
      return;
    // One such line adds to two counters: a check with a single unopened file ends with
    // failed_lines 1 and unread 1.
    case line_outcome::cannot_open:
    case line_outcome::cannot_read:
      ++tally.failed_lines;
      ++tally.unread;
      return;
  }
}

void count_check_file(run_tally& tally, read_outcome outcome) {
  if (outcome != read_outcome::read) {
    ++tally.unread;
  }
}

void count_unopened_argument(run_tally& tally) {
  ++tally.unread;
}

void count_output_failure(run_tally& tally) {
  tally.output_failed = true;
}

void count_new_file(run_tally& tally) {
  ++tally.new_files;
}

void count_link_not_followed(run_tally& tally) {
  ++tally.links_not_followed;
}

void count_found_in_other_shard(run_tally& tally) {
  tally.any_found = true;
}

void count_missing_file(run_tally& tally) {
  ++tally.missing_files;
}

void count_moved_file(run_tally& tally) {
  ++tally.moved_files;
}

void count_changed_file(run_tally& tally) {
  ++tally.changed_files;
}

void count_looks_edited(run_tally& tally) {
  ++tally.looks_edited;
}

// Takes back the unread that count_check_line added for a cannot_open line, so that call comes
// first; from 0 the unsigned counter would wrap to its maximum. failed_lines keeps its count:
// failed 1, unread 1, moved 0 becomes 1, 0, 1.
void count_moved_check_line(run_tally& tally) {
  ++tally.moved_files;
  --tally.unread;
}

void count_list_not_updated(run_tally& tally) {
  ++tally.lists_not_updated;
}

void count_damaged_file(run_tally& tally) {
  ++tally.damaged_files;
}

void count_written_since(run_tally& tally) {
  ++tally.written_since;
}

void count_file_not_written(run_tally& tally) {
  ++tally.files_not_written;
}

exit_status final_status(const run_tally& tally) {
  const bool trouble = !tally.any_found || tally.output_failed || tally.unread > 0 ||
                       tally.not_recorded > 0 || tally.failed_lines > 0 || tally.new_files > 0 ||
                       tally.moved_files > 0 || tally.files_not_written > 0;
  return trouble ? exit_trouble : exit_ok;
}

// any_found is not asked, so an update that found nothing can still end with exit_ok.
exit_status update_status(const run_tally& tally) {
  const bool trouble = tally.output_failed || tally.unread > 0 || tally.not_recorded > 0 ||
                       tally.failed_lines > 0 || tally.lists_not_updated > 0;
  return trouble ? exit_trouble : exit_ok;
}
