#include "tree_run.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "audit_roots.h"
#include "audit_stream.h"
#include "audit_walk.h"
#include "check_line.h"
#include "check_mode.h"
#include "check_range.h"
#include "expand_pattern.h"
#include "files_from.h"
#include "gone_from_walk.h"
#include "listed_runs.h"
#include "merge_parts.h"
#include "moved_files.h"
#include "noted_check_file.h"
#include "output.h"
#include "platform.h"
#include "replace_file.h"
#include "report.h"
#include "run_tally.h"
#include "shard.h"
#include "tree_job.h"
#include "tree_options.h"
#include "tree_pipeline.h"
#include "tree_report.h"
#include "tree_update.h"
#include "tree_walk.h"
#include "walk_jobs.h"

namespace {

// What the writer gathers for the end of a check run.
struct check_findings {
  // The paths of the damaged files, in the order of their lines.
  std::vector<std::string> damaged;
  // The lines that FAILED as the check files hold them, with their notes, in the same order.
  std::string failures;
};

// The writer's part in check mode: an audit's check line whose file is gone is kept for the files
// added, and a file added with the digest of one gone is reported as moved, not as new. Every check
// line is reported before the audit's first file.
class check_report {
 public:
  check_report(bool quiet, check_findings& findings) : quiet_(quiet), findings_(&findings) {}

  std::size_t operator()(tree_job& job, run_tally& tally) {
    if (const verify_job* verified = std::get_if<verify_job>(&job)) {
      if (verified->verdict == note_verdict::damaged) {
        findings_->damaged.push_back(verified->entry.path);
      }
      if (verified->verified != line_outcome::ok) {
        findings_->failures += verified->as_listed;
      }
    }
    return report_moved(job, tally) ? 0 : report_job(job, quiet_, tally);
  }

 private:
  // True when the job was reported as moved.
  bool report_moved(const tree_job& job, run_tally& tally) {
    if (const verify_job* verified = std::get_if<verify_job>(&job)) {
      if (verified->gone) {
        moved_.add_gone(verified->entry.expected, verified->entry.path,
                        verified->verified == line_outcome::cannot_open ||
                            verified->verified == line_outcome::cannot_read);
      }
      return false;
    }
    const new_file_job* added = std::get_if<new_file_job>(&job);
    if (added == nullptr || added->recorded.is_output ||
        added->recorded.outcome != path_outcome::recorded) {
      return false;
    }
    const std::optional<gone_line> from = moved_.take(added->recorded.value);
    if (!from) {
      return false;
    }
    report_moved_file(added->path, from->path);
    if (from->unread) {
      count_moved_check_line(tally);
    } else {
      count_moved_file(tally);
    }
    return true;
  }

  const bool quiet_;
  check_findings* findings_;
  moved_pairing moved_;
};

// Each pattern that left out nothing in the run's walks, once, in the order given; not where a
// directory could not be listed to its end, where it may have matched what the walk never met.
void report_unmatched_exclusions(const tree_options& options) {
  const exclusion_tally* tally = options.exclusions_matched.get();
  if (tally == nullptr || !tally->walked || !tally->whole) {
    return;
  }
  const std::vector<std::string>& patterns = options.excludes;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const auto given = patterns.begin() + static_cast<std::ptrdiff_t>(i);
    if (tally->matched[i] == 0 && std::find(patterns.begin(), given, *given) == given) {
      report_pattern_unmatched(*given);
    }
  }
}

run_tally record_trees(const tree_options& options) {
  tree_pipeline pipeline(options, [quiet = options.quiet](tree_job& job, run_tally& tally) {
    return report_job(job, quiet, tally);
  });
  // Whether another shard has a file that it can record: then this one, though it may hold none,
  // found what one run over the whole tree finds.
  bool found_in_other_shard = false;
  listed_runs listed([&](tree_job&& job) { pipeline.submit(std::move(job)); },
                     [&] { pipeline.hand_over(); });
  const job_sink submit = [&](tree_job&& job) { listed.submit(std::move(job)); };
  walk_events events =
      walk_jobs(options.shard, submit, [&](const std::string& path, const walked_file& where) {
        if (!holds(options.shard, path)) {
          found_in_other_shard = found_in_other_shard || recordable(path) == path_outcome::recorded;
          return;
        }
        if (where.taken) {
          listed.add_in_order(where.taken);
          return;
        }
        listed.submit(record_job{path, where});
      });
  // The files of a large directory begin as its listing finds them; those of another shard are
  // left to the walk's order, which passes them over.
  events.on_listed = [&](const std::string& path,
                         const walked_file& where) -> std::shared_ptr<listed_file> {
    return holds(options.shard, path) ? listed.add_listed(path, where) : nullptr;
  };
  const std::vector<std::string> roots =
      options.paths.empty() ? std::vector<std::string>{"."} : options.paths;
  events.before_directory = [&] { listed.hand_over(); };
  for (const std::string& root : roots) {
    listed.hand_over();
    walk_tree(root, walking(options), events);
  }
  listed.hand_over();
  run_tally tally = pipeline.finish();
  report_unmatched_exclusions(options);
  if (found_in_other_shard) {
    count_found_in_other_shard(tally);
  }
  if (!tally.any_found) {
    report_nothing_checked();
  }
  return tally;
}

// The files that lists name, in the lists' order, instead of the files of a walk.
run_tally record_lists(const tree_options& options) {
  const name_lists lists = plan_name_lists(options);
  tree_pipeline pipeline(options, [quiet = options.quiet](tree_job& job, run_tally& tally) {
    return report_job(job, quiet, tally);
  });
  submit_listed_names(
      options, lists, [&](tree_job&& job) { pipeline.submit(std::move(job)); },
      // A list on a pipe may wait for its writer, which may in turn wait for a name already read.
      [&] { pipeline.flush(); });
  run_tally tally = pipeline.finish();
  if (!tally.any_found && names_found_beyond_range(options, lists)) {
    count_found_in_other_shard(tally);
  }
  if (!tally.any_found) {
    report_nothing_checked();
  }
  return tally;
}

// The check files that the arguments name, in order, and those that name none.
struct check_arguments {
  std::vector<std::string> files;
  std::vector<std::string> unopened;
  // Each argument's files end at this index of `files`.
  std::vector<std::size_t> ends;
  bool all_regular = true;
  // Each file's bytes as the expansion found them (when all are regular).
  std::vector<std::uint64_t> sizes;
};

check_arguments expand_check_arguments(const std::vector<std::string>& arguments) {
  check_arguments expanded;
  for (const std::string& argument : arguments) {
    const expansion result = expand_pattern(argument, [&](const std::string& path) {
      std::uint64_t size = 0;
      expanded.all_regular = expanded.all_regular && platform::regular_file_size(path, size);
      expanded.sizes.push_back(size);
      expanded.files.push_back(path);
    });
    expanded.ends.push_back(expanded.files.size());
    expanded.unopened.push_back(result == expansion::cannot_open ? argument : std::string());
  }
  return expanded;
}

// Check mode, one run: the check files that the arguments name, read in order, each line verified
// on the workers; with an audit, then the files of the audited trees that no line names.
class check_run {
 public:
  check_run(const tree_options& options, check_arguments arguments);
  check_run(const check_run&) = delete;
  check_run& operator=(const check_run&) = delete;

  // Reads every check file, walks the audited trees, and waits for every report: the tally is
  // final then.
  run_tally run();

 private:
  // The check file at `index` of the arguments' files: each line, then its end.
  void read_check_file_at(std::size_t index);
  // A line of the check file being read.
  void take_line(const noted_check_line& line);
  // Once every check line is submitted: the audit's new files, after them.
  void walk_audit();

  const tree_options& options_;
  // Expanded, and with --range measured, before the pipeline starts its threads: a check file that
  // is no regular file refuses the run at once.
  const check_arguments arguments_;
  // With --range, the sizes of the check files and the run's part of each, all of them taken as
  // one.
  const std::vector<std::uint64_t> range_sizes_;
  const std::vector<list_part> parts_;
  // Filled by the writer, read once the pipeline is finished.
  check_findings findings_;
  // An audit's roots, against which the workers tell each check line's file gone or not.
  const walked_roots audited_;
  tree_pipeline pipeline_;
  const bool audit_;
  // Where the check files can be read again, the audit walks beside the check; where one is a pipe,
  // after it, with the paths its lines name as the check reads them.
  std::optional<audit_walk> beside_;
  // The shard's lines alone are verified, and its files alone can be NEW: a path falls in the
  // same shard as a check line's path and as a walked file's.
  audit_stream named_;
  bool name_here_ = false;
  // The check files read before the one at hand, and how far into it its reading is.
  std::uint64_t bytes_before_ = 0;
  std::uint64_t offset_ = 0;
  bool found_in_other_shard_ = false;
};

check_run::check_run(const tree_options& options, check_arguments arguments)
    : options_(options),
      arguments_(std::move(arguments)),
      range_sizes_(options.ranged ? check_file_sizes(arguments_.files)
                                  : std::vector<std::uint64_t>{}),
      parts_(parts_of(range_sizes_, options.range)),
      audited_{options.audit_roots, walking(options)},
      pipeline_(options, check_report(options.quiet, findings_)),
      audit_(!options.audit_roots.empty()) {
  if (pipeline_.shows_progress() && arguments_.all_regular && !options.ranged) {
    pipeline_.expect_check_bytes(
        std::accumulate(arguments_.sizes.begin(), arguments_.sizes.end(), std::uint64_t{0}));
  }
  if (audit_) {
    // A check file names no line for itself: it is not new.
    for (const std::string& path : arguments_.files) {
      pipeline_.never_record(platform::identify(path));
    }
    // Nor the file of an earlier run's failures, which this one writes anew.
    if (!options.failures_file.empty()) {
      pipeline_.never_record(platform::identify(options.failures_file));
    }
  }
  if (audit_ && arguments_.all_regular) {
    beside_.emplace(options_, arguments_.files);
  }
  name_here_ = audit_ && !beside_;
}

run_tally check_run::run() {
  std::size_t file_index = 0;
  for (std::size_t argument = 0; argument < options_.paths.size(); ++argument) {
    for (; file_index < arguments_.ends[argument]; ++file_index) {
      if (!options_.ranged || parts_[file_index].touched()) {
        read_check_file_at(file_index);
      }
    }
    // An argument that names nothing is the first range's to tell.
    if (!arguments_.unopened[argument].empty() &&
        (!options_.ranged || options_.range.number == 1)) {
      pipeline_.submit(unopened_job{arguments_.unopened[argument]});
    }
  }
  walk_audit();

  run_tally tally = pipeline_.finish();
  for (const std::string& path : findings_.damaged) {
    report_damaged_file(path);
  }
  if (!options_.failures_file.empty()) {
    const std::string error = platform::write_file(options_.failures_file, findings_.failures);
    if (!error.empty()) {
      report_failures_not_written(options_.failures_file, error);
      count_file_not_written(tally);
    }
  }
  report_unmatched_exclusions(options_);
  if (found_in_other_shard_ ||
      (!tally.any_found && options_.ranged &&
       check_lines_beyond_range(arguments_.files, range_sizes_, options_.range))) {
    count_found_in_other_shard(tally);
  }
  if (!tally.any_found) {
    report_no_check_lines_among(options_.paths.size(),
                                options_.paths.empty() ? "" : options_.paths.front());
  }
  return tally;
}

void check_run::read_check_file_at(std::size_t index) {
  const std::string& path = arguments_.files[index];
  // Opening a FIFO waits for its writer.
  pipeline_.hand_over();
  if (name_here_) {
    named_.begin_check_file(path);
  }
  const read_outcome read = read_noted_check_file(
      path, options_.ranged ? &parts_[index] : nullptr,
      [this](const noted_check_line& line) { take_line(line); },
      // The read may wait for a pipe's writer, which may in turn wait for a line already read: no
      // line may then be left waiting for a busy worker.
      [this] { pipeline_.flush(); }, &offset_);
  // The share of the check files done counts their bytes as the total does.
  bytes_before_ += arguments_.all_regular ? arguments_.sizes[index] : offset_;
  offset_ = 0;
  pipeline_.submit(check_file_read_job{path, read});
}

// A line of a check file, its newline the platform's, as its check files are written; a line
// without a newline (the last of a file) gets one.
std::string as_listed(const char* text, std::size_t length) {
  if (length == 0) {
    return std::string();
  }
  if (text[length - 1] == '\n') {
    --length;
  }
  return std::string(text, length) + platform::text_line_end();
}

void check_run::take_line(const noted_check_line& line) {
  const check_entry& entry = line.entry;
  // Every line, as the audit reads the check file again whole; a line of another shard names no
  // file that this shard walks.
  if (name_here_) {
    named_.add_line(entry.path);
  }
  if (!holds(options_.shard, entry.path)) {
    found_in_other_shard_ = true;
    return;
  }
  verify_job job{entry, line.note, {}, bytes_before_ + offset_};
  if (audit_) {
    job.audited = &audited_;
  }
  if (!options_.failures_file.empty()) {
    job.as_listed = as_listed(line.note_line.data(), line.note_line.size()) +
                    as_listed(line.line, line.line_length);
  }
  pipeline_.submit(std::move(job));
}

void check_run::walk_audit() {
  const job_sink submit = [this](tree_job&& job) { pipeline_.submit(std::move(job)); };
  const std::function<void()> hand_over = [this] { pipeline_.hand_over(); };
  if (beside_) {
    beside_->hand_over(submit, hand_over);
  } else if (audit_) {
    walk_audit_roots(options_, named_, submit, hand_over);
  }
}

// Why the failures may not be written to `file`, where they may not: it would replace a check file
// before it is read to its end, or what a standard stream reads or writes.
std::optional<failures_refusal> failures_refused(const std::string& file,
                                                 const check_arguments& arguments) {
  const platform::file_identity identity = platform::identify(file);
  for (const std::string& path : arguments.files) {
    if (platform::same_file(identity, platform::identify(path))) {
      return failures_refusal::is_check_file;
    }
  }
  const struct {
    std::FILE* stream;
    failures_refusal why;
  } streams[] = {{stdin, failures_refusal::is_standard_input},
                 {stdout, failures_refusal::is_standard_output},
                 {stderr, failures_refusal::is_standard_error}};
  for (const auto& s : streams) {
    if (platform::same_file(identity, platform::stream_identity(s.stream))) {
      return s.why;
    }
  }
  return std::nullopt;
}

// Check mode's run; its status, or none where it refused to start.
std::optional<run_tally> check_lists(const tree_options& options) {
  check_arguments arguments = expand_check_arguments(options.paths);
  if (!options.failures_file.empty()) {
    if (const std::optional<failures_refusal> why =
            failures_refused(options.failures_file, arguments)) {
      report_failures_refused(options.failures_file, *why);
      return std::nullopt;
    }
  }
  return check_run(options, std::move(arguments)).run();
}

}  // namespace

int run_tree(int argc, char** argv) {
  // Whatever cannot be allocated ends the run like an engine that cannot be.
  std::set_new_handler(report_out_of_memory);
  set_up_output();
  platform::reach_any_path_length();
  platform::keep_access_times();
  tree_options options = read_tree_options(argc, argv, hardware_threads());
  // An update keeps the lines of what is excluded, which its own walk does not meet, and ends with
  // its summary: it names no pattern.
  if (!options.update && !options.excludes.empty()) {
    options.exclusions_matched = std::make_shared<exclusion_tally>();
  }

  run_tally tally;
  switch (options.what) {
    case tree_options::action::help:
      print_tree_help();
      close_standard_output(tally);
      return tally.output_failed ? exit_trouble : exit_ok;
    case tree_options::action::version:
      print_tree_version(DRAVIK_VERSION);
      close_standard_output(tally);
      return tally.output_failed ? exit_trouble : exit_ok;
    case tree_options::action::run:
      break;
  }
  if (options.update) {
    return run_update(options, walking(options));
  }
  if (options.merge) {
    return merge_parts(options.paths);
  }
  if (options.check) {
    const std::optional<run_tally> checked = check_lists(options);
    if (!checked) {
      return exit_usage;
    }
    tally = *checked;
  } else {
    tally = options.name_lists.empty() ? record_trees(options) : record_lists(options);
  }
  close_standard_output(tally);
  const exit_status status = final_status(tally);
  if (status != exit_ok) {
    report_summary(tally);
  }
  return status;
}
