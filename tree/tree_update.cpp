#include "tree_update.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "check_line.h"
#include "list_lines.h"
#include "moved_files.h"
#include "open_input.h"
#include "path_spelling.h"
#include "platform.h"
#include "read_block.h"
#include "replace_file.h"
#include "report.h"
#include "run_tally.h"
#include "shard.h"
#include "tree_job.h"
#include "tree_pipeline.h"
#include "tree_report.h"
#include "walk_jobs.h"

namespace {

bool path_before(const check_entry& a, const check_entry& b) {
  return a.path < b.path;
}

// Sorts the lines by path, and of the lines that name one path keeps the first of the check file,
// reporting each later one: an update never takes a second value for a file it does not read.
void keep_first_of_each_path(std::vector<list_line>& lines) {
  // As a rule the lines come sorted, from generation or an update, and need no second copy.
  if (!std::is_sorted(lines.begin(), lines.end(), path_before)) {
    std::stable_sort(lines.begin(), lines.end(), path_before);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (kept > 0 && lines[i].path == lines[kept - 1].path) {
      report_duplicate_line(lines[i].path);
      continue;
    }
    if (kept != i) {
      lines[kept] = std::move(lines[i]);
    }
    ++kept;
  }
  lines.resize(kept);
}

// A kept line's file read again, for its new line and note.
struct refreshed_line {
  std::size_t line = 0;
  digest value{};
  file_stamp stamp;
};

// On the writer: a kept line's file written since its note is counted, or with --refresh read again
// and reported CHANGED; one that could not be read again, or changed while it was read, keeps its
// line as it was.
std::size_t refresh_or_count(kept_file_job& file, run_tally& tally,
                             std::vector<refreshed_line>& refreshed) {
  if (file.look != kept_look::differs) {
    return 1;
  }
  if (!file.read_if_differs) {
    count_looks_edited(tally);
    return 1;
  }
  if (file.recorded.outcome == path_outcome::recorded && file.stamp) {
    refreshed.push_back(refreshed_line{file.line, file.recorded.value, *file.stamp});
    report_changed_file(file.path);
    count_changed_file(tally);
    return 1;
  }
  report_path_message(file.recorded.outcome, file.path);
  count_path(tally, file.recorded.outcome);
  return 1;
}

// On the writer: the files of the walk that the check file does not name, digested on the workers,
// are added in walk order; the walk's other reports are made. A file that could not be read gets no
// line: a line of zeros would be kept by every later update, which never reads it again.
std::size_t add_or_report(tree_job& job, bool quiet, run_tally& tally,
                          std::vector<list_line>& added, std::vector<refreshed_line>& refreshed) {
  if (kept_file_job* kept = std::get_if<kept_file_job>(&job)) {
    return refresh_or_count(*kept, tally, refreshed);
  }
  record_job* file = std::get_if<record_job>(&job);
  if (file == nullptr) {
    return report_job(job, quiet, tally);
  }
  const path_record& recorded = file->recorded;
  if (recorded.is_output) {
    return 1;
  }
  if (recorded.outcome == path_outcome::recorded) {
    added.push_back(list_line{{recorded.value, std::move(file->path)}, file->stamp});
    return 1;
  }
  report_path_message(recorded.outcome, file->path);
  count_path(tally, recorded.outcome);
  return 1;
}

// What the walk found of the check file's lines.
struct walk_findings {
  // For each line: its file was listed as a regular file.
  std::vector<char> listed;
  // Directories that the walk could not open or list to their end, or did not enter as they are on
  // another file system: what lies there is not known to be gone. So are the paths below a link
  // that the walk does not follow, held as the link's path and its separator: the line of the link
  // itself names what is now a link, no longer a regular file.
  std::unordered_set<std::string> unknown;
};

// Files of other shards are left out: the lines that name them are kept as they are. A new file
// that a killed update of the check file `list` left beside it is never recorded.
// A kept line with a note has its file looked at, and with `refresh` read again if it was written
// since.
void walk_trees(const std::string& list, const std::vector<std::string>& roots,
                const walk_options& walk, const tree_shard& shard, bool refresh,
                const std::vector<list_line>& lines, walk_findings& found, tree_pipeline& files) {
  found.listed.assign(lines.size(), 0);
  // The walk comes in the byte order of the lines: the line after the last one found is, as a
  // rule, the next one named.
  std::size_t next = 0;
  const auto named = [&](const std::string& path) {
    if (next < lines.size() && lines[next].path == path) {
      return next++;
    }
    const auto at = std::lower_bound(
        lines.begin(), lines.end(), path,
        [](const check_entry& line, const std::string& p) { return line.path < p; });
    if (at == lines.end() || at->path != path) {
      return lines.size();
    }
    next = static_cast<std::size_t>(at - lines.begin()) + 1;
    return next - 1;
  };
  const job_sink submit = [&files](tree_job&& job) { files.submit(std::move(job)); };
  walk_events events =
      walk_jobs(shard, submit, [&](const std::string& path, const walked_file& where) {
        if (!holds(shard, path)) {
          return;
        }
        const std::size_t line = named(path);
        if (line < lines.size()) {
          found.listed[line] = 1;
          if (lines[line].note) {
            files.submit(kept_file_job{path, where, line, *lines[line].note, refresh});
          }
          return;
        }
        if (!platform::is_replace_leftover(list, path)) {
          files.submit(record_job{path, where});
        }
      });
  // Besides the walk's jobs: where it did not look, what lies there is not known to be gone.
  const std::function<void(const std::string&)> unopened = events.on_unopened;
  events.on_unopened = [&found, unopened](const std::string& path) {
    found.unknown.insert(path);
    unopened(path);
  };
  const std::function<void(const std::string&)> link = events.on_link;
  events.on_link = [&found, link](const std::string& path) {
    found.unknown.insert(join_path(path, ""));
    link(path);
  };
  events.on_other_file_system = [&found](const std::string& directory) {
    found.unknown.insert(directory);
  };
  events.before_directory = [&files] { files.hand_over(); };
  for (const std::string& root : roots) {
    files.hand_over();
    walk_tree(root, walk, events);
  }
}

// Whether `path`, or a directory above it, is one whose entries the walk does not know.
bool is_unknown(const std::string& path, const std::unordered_set<std::string>& unknown) {
  if (unknown.empty()) {
    return false;
  }
  if (unknown.count(path) != 0 || unknown.count(std::string()) != 0) {
    return true;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::is_path_separator(path[i]) &&
        (unknown.count(path.substr(0, i)) != 0 || unknown.count(path.substr(0, i + 1)) != 0)) {
      return true;
    }
  }
  return false;
}

// The lines whose files are gone: of the shard, not listed, under a PATH, where the walk looked.
// Paths compare as written, and only a path spelled as the walk spells its paths can be gone (the
// update refuses any other that may name a file of the walk). Lines that the exclusions leave out
// are outside the walk, like those of other PATHs.
std::vector<std::size_t> gone_lines(const std::vector<list_line>& lines,
                                    const std::vector<std::string>& roots, const walk_options& walk,
                                    const tree_shard& shard, const walk_findings& found) {
  std::vector<std::string> prefixes;
  prefixes.reserve(roots.size());
  for (const std::string& root : roots) {
    prefixes.push_back(join_path(root, ""));
  }
  const auto walked = [&](const std::string& path) {
    for (std::size_t r = 0; r < roots.size(); ++r) {
      const std::string& prefix = prefixes[r];
      if (path == roots[r] || (is_walk_spelling_below(path, prefix) &&
                               !is_excluded_below(walk, path.substr(prefix.size())))) {
        return true;
      }
    }
    return false;
  };
  std::vector<std::size_t> gone;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (found.listed[i] == 0 && holds(shard, lines[i].path) && walked(lines[i].path) &&
        !is_unknown(lines[i].path, found.unknown)) {
      gone.push_back(i);
    }
  }
  return gone;
}

// The note's bytes and the line's: as generation's standard output stores them, with the
// platform's line end.
void append_line(std::string& content, const list_line& line) {
  if (line.note) {
    content += note_line_text(*line.note);
    content.pop_back();
    content += platform::text_line_end();
  }
  content += check_line_text(line.expected, line.path);
  content.pop_back();
  content += platform::text_line_end();
}

std::size_t line_size(const list_line& line, std::size_t line_end) {
  return check_line_path_position + line.path.size() + line_end +
         (line.note ? note_line_length(*line.note) - 1 + line_end : 0);
}

// The new check file: the lines kept and the files added, merged in the byte order of the paths,
// each line as generation writes it.
std::string new_content(const std::vector<list_line>& lines, const std::vector<char>& is_gone,
                        const std::vector<list_line>& added) {
  const std::size_t line_end = std::char_traits<char>::length(platform::text_line_end());
  std::size_t size = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    size += is_gone[i] != 0 ? 0 : line_size(lines[i], line_end);
  }
  for (const list_line& file : added) {
    size += line_size(file, line_end);
  }
  std::string content;
  content.reserve(size);
  std::size_t a = 0;
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    while (a < added.size() && (i == lines.size() || added[a].path < lines[i].path)) {
      append_line(content, added[a]);
      ++a;
    }
    if (i < lines.size() && is_gone[i] == 0) {
      append_line(content, lines[i]);
    }
  }
  return content;
}

// NEW, MOVED and MISSING, in the byte order of the path that each names first.
void report_changes(const std::vector<list_line>& lines, const std::vector<std::size_t>& gone,
                    const std::vector<list_line>& added, run_tally& tally) {
  std::vector<digest> added_values;
  added_values.reserve(added.size());
  for (const list_line& file : added) {
    added_values.push_back(file.expected);
  }
  std::vector<digest> gone_values;
  gone_values.reserve(gone.size());
  for (const std::size_t line : gone) {
    gone_values.push_back(lines[line].expected);
  }
  const std::vector<std::size_t> from = pair_moved_files(added_values, gone_values);
  std::vector<char> moved(gone.size(), 0);
  for (const std::size_t g : from) {
    if (g != not_moved) {
      moved[g] = 1;
    }
  }

  std::size_t a = 0;
  std::size_t g = 0;
  while (a < added.size() || g < gone.size()) {
    if (g < gone.size() && moved[g] != 0) {
      ++g;
    } else if (g < gone.size() && (a == added.size() || lines[gone[g]].path < added[a].path)) {
      report_missing_file(lines[gone[g]].path);
      count_missing_file(tally);
      ++g;
    } else if (from[a] != not_moved) {
      report_moved_file(added[a].path, lines[gone[from[a]]].path);
      count_moved_file(tally);
      ++a;
    } else {
      report_new_file(added[a].path);
      count_new_file(tally);
      ++a;
    }
  }
}

// Whether the file at `path` holds exactly `content`: then it is not written again.
bool holds_exactly(const std::string& path, const std::string& content) {
  platform::raw_input file;
  if (!open_input(path, file)) {
    return false;
  }
  unsigned char block[read_block_size];
  std::size_t compared = 0;
  bool same = true;
  for (;;) {
    const std::ptrdiff_t got = platform::read_raw_input(file, block, sizeof block);
    if (got <= 0) {
      same = same && got == 0 && compared == content.size();
      break;
    }
    const std::size_t size = static_cast<std::size_t>(got);
    if (size > content.size() - compared ||
        std::memcmp(block, content.data() + compared, size) != 0) {
      same = false;
      break;
    }
    compared += size;
  }
  platform::close_raw_input(file);
  return same;
}

int not_updated(const std::string& list, run_tally& tally) {
  report_list_kept(list);
  count_list_not_updated(tally);
  report_summary(tally);
  return update_status(tally);
}

}  // namespace

int run_update(const tree_options& options, const walk_options& walk) {
  const std::string& list = options.update_list;
  // Before anything is read or written: a shell that redirected standard output or standard error
  // to the check file has emptied it, and an update of the empty file would pass for a first
  // generation.
  const platform::file_identity list_identity = platform::identify(list);
  const std::pair<std::FILE*, update_refusal> streams[] = {
      {stdin, update_refusal::is_standard_input},
      {stdout, update_refusal::is_standard_output},
      {stderr, update_refusal::is_standard_error}};
  for (const auto& [stream, refusal] : streams) {
    if (platform::same_file(list_identity, platform::stream_identity(stream))) {
      report_update_refused(list, refusal);
      return exit_usage;
    }
  }
  std::uint64_t list_size = 0;
  if (!platform::regular_file_size(list, list_size) &&
      platform::look_up(list) != platform::entry_kind::missing) {
    report_update_refused(list, update_refusal::not_regular);
    return exit_usage;
  }

  run_tally tally;
  std::vector<list_line> lines;
  // Room for as many lines as the check file can hold (each has a path of one byte at least, and
  // its end), up to a million: a vector that grows as it reads copies its lines at every step.
  lines.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(list_size / (check_line_path_position + 2), 1U << 20)));
  const list_reading reading = read_list_lines(list, lines);
  switch (reading) {
    case list_reading::whole:
      break;
    case list_reading::cannot_open:
    case list_reading::cannot_read: {
      const read_outcome read = reading == list_reading::cannot_open ? read_outcome::cannot_open
                                                                     : read_outcome::cannot_read;
      report_check_file(read, list);
      count_check_file(tally, read);
      return not_updated(list, tally);
    }
    case list_reading::ended_early:
      report_list_cut_short(list);
      return not_updated(list, tally);
  }

  const std::vector<std::string> roots =
      options.paths.empty() ? std::vector<std::string>{"."} : options.paths;
  // A line that the walk would spell otherwise would be MISSING and its file NEW, blessing any
  // change to it, or its file would get a second line: one spelling must be chosen, by the user.
  if (const std::optional<misspelled_line> misspelled = find_misspelled_line(lines, roots)) {
    report_update_misspelled(list, lines[misspelled->line].path, roots[misspelled->root],
                             misspelled->how.walk_spelling, misspelled->how.root_spelling);
    return exit_usage;
  }
  keep_first_of_each_path(lines);

  walk_findings found;
  // The files read, in walk order: the writer's until the pipeline is finished.
  std::vector<list_line> added;
  std::vector<refreshed_line> refreshed;
  tree_pipeline files(options, [&](tree_job& job, run_tally& counted) {
    return add_or_report(job, options.quiet, counted, added, refreshed);
  });
  // The check file is never recorded: it is about to be replaced.
  files.never_record(list_identity);
  // A check file with notes keeps them for its new files too.
  if (std::any_of(lines.begin(), lines.end(), [](const list_line& line) { return line.note; })) {
    files.take_stamps();
  }
  walk_trees(list, roots, walk, options.shard, options.refresh, lines, found, files);
  tally = files.finish();
  for (const refreshed_line& file : refreshed) {
    lines[file.line].expected = file.value;
    lines[file.line].note = file.stamp;
  }
  // Where PATHs overlap, a file comes once from each: the first is kept.
  std::stable_sort(added.begin(), added.end(), path_before);
  added.erase(std::unique(added.begin(), added.end(),
                          [](const list_line& a, const list_line& b) { return a.path == b.path; }),
              added.end());

  const std::vector<std::size_t> gone = gone_lines(lines, roots, walk, options.shard, found);
  std::vector<char> is_gone(lines.size(), 0);
  for (const std::size_t line : gone) {
    is_gone[line] = 1;
  }
  const std::string content = new_content(lines, is_gone, added);
  report_changes(lines, gone, added, tally);

  if (!holds_exactly(list, content)) {
    const std::string failure = platform::replace_file(list, content);
    if (!failure.empty()) {
      report_list_not_written(list, failure);
      return not_updated(list, tally);
    }
  }
  const exit_status status = update_status(tally);
  if (status != exit_ok || tally.changed_files > 0 || tally.looks_edited > 0) {
    report_summary(tally);
  }
  return status;
}
