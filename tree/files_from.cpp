/*
 * Turns the lists named in the options into jobs, and answers for a ranged run whether names lie
 * past its range. The plan comes first: its paths, sizes and parts are what the other two
 * functions work from. Both of those read through read_names, so a record counts as a name by the
 * same rule in each. One passes every name on to the job runs, the other stops at the first that
 * would do.
 */
#include "files_from.h"

#include <utility>

#include "list_input.h"
#include "named_file.h"
#include "named_runs.h"
#include "open_input.h"
#include "tree_report.h"

namespace {

const char standard_input_name[] = "-";

bool opens_list(const std::string& path, platform::raw_input& file) {
  if (path == standard_input_name) {
    file = platform::standard_input();
    return true;
  }
  return open_input(path, file);
}

void close_list(const std::string& path, platform::raw_input file) {
  if (path != standard_input_name) {
    platform::close_raw_input(file);
  }
}

// A record of the list as the name it holds; false for one that holds none.
bool take_name(const tree_options& options, std::string& record) {
  // The CR goes before the test for emptiness, so a line of "\r" alone becomes empty and is passed
  // over, while "a\r" gives "a". With NUL ends a CR stays part of the name.
  if (!options.null_separated && !record.empty() && record.back() == '\r') {
    record.pop_back();
  }
  return !record.empty();
}

// Reads the names that begin in `records` of the list at `path`, each to `on_name` until it returns
// false. Returns whether the list could be opened.
bool read_names(const tree_options& options, const std::string& path, const byte_range& records,
                const std::function<void()>& before_read,
                const std::function<bool(std::string&&)>& on_name, read_outcome& outcome) {
  record_source source;
  if (!opens_list(path, source.file)) {
    return false;
  }
  source.terminator = options.null_separated ? '\0' : '\n';
  source.before_read = before_read;
  outcome = read_records(source, records, [&](std::string&& record) {
    // An empty record answers true, which keeps the reading going; only a real name lets `on_name`
    // end it.
    return !take_name(options, record) || on_name(std::move(record));
  });
  close_list(path, source.file);
  return true;
}

}  // namespace

name_lists plan_name_lists(const tree_options& options) {
  name_lists lists;
  lists.paths = options.name_lists;
  // Without a range, sizes and parts stay empty, so parts[i] may be read only when options.ranged
  // is set.
  if (!options.ranged) {
    return lists;
  }
  for (const std::string& path : lists.paths) {
    std::uint64_t size = 0;
    const bool regular = path == standard_input_name
                             ? platform::regular_input_size(platform::standard_input(), size)
                             : platform::regular_file_size(path, size);
    if (!regular) {
      report_option_error("option '--range' needs regular files: '" + path + "' is not one");
    }
    lists.sizes.push_back(size);
  }
  lists.parts = parts_of(lists.sizes, options.range);
  return lists;
}

void submit_listed_names(const tree_options& options, const name_lists& lists,
                         const std::function<void(tree_job&&)>& submit,
                         const std::function<void()>& before_read) {
  named_runs runs(submit);
  for (std::size_t i = 0; i < lists.paths.size(); ++i) {
    const std::string& path = lists.paths[i];
    if (options.ranged && !lists.parts[i].touched()) {
      continue;
    }
    read_outcome outcome = read_outcome::read;
    const bool opened = read_names(
        options, path, options.ranged ? lists.parts[i].records : whole_file,
        [&] {
          // The read may block, so names gathered so far go out first.
          runs.hand_over();
          before_read();
        },
        [&](std::string&& name) {
          runs.add(std::move(name));
          return true;
        },
        outcome);
    // Names still gathered must go out before a failure job for this list, or the failure would
    // overtake them.
    runs.hand_over();
    // `outcome` is still `read` when the opening failed, so a list never gives both failure jobs.
    if (!opened && (!options.ranged || lists.parts[i].holds_start)) {
      submit(unopened_job{path});
    }
    if (outcome != read_outcome::read) {
      submit(check_file_read_job{path, outcome});
    }
  }
}

bool names_found_beyond_range(const tree_options& options, const name_lists& lists) {
  if (!options.ranged) {
    return false;
  }
  return found_beyond_range(lists.sizes, options.range, [&](std::size_t i, const list_part& after) {
    bool found = false;
    read_outcome outcome = read_outcome::read;
    read_names(
        options, lists.paths[i], after.records, nullptr,
        [&](std::string&& name) {
          // Each name overwrites the last answer, which loses nothing as the first true ends the
          // reading.
          found = names_recordable_file(name);
          return !found;
        },
        outcome);
    return found;
  });
}
