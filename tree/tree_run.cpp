#include "tree_run.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audit_stream.h"
#include "audit_walk.h"
#include "check_line.h"
#include "check_mode.h"
#include "check_range.h"
#include "expand_pattern.h"
#include "files_from.h"
#include "gathered_jobs.h"
#include "listed_runs.h"
#include "moved_files.h"
#include "ordered_work.h"
#include "output.h"
#include "platform.h"
#include "progress_draw.h"
#include "progress_meter.h"
#include "report.h"
#include "run_tally.h"
#include "shard.h"
#include "tree_job.h"
#include "tree_options.h"
#include "tree_report.h"
#include "tree_update.h"
#include "tree_walk.h"
#include "walk_jobs.h"

namespace {

// The workers, the writer and what the writer reports: the run's tally and the progress line.
class tree_pipeline {
 public:
  explicit tree_pipeline(const tree_options& options)
      : quiet_(options.quiet),
        progress_(!options.quiet && platform::is_terminal(stderr), options.jobs),
        // -j is the most files in progress at once, where files keep their workers waiting; as
        // many as there are processors where they do not (see ordered_work.h).
        work_(options.jobs, hardware_threads(), window_jobs, window_bytes,
              {[this](tree_job& job, ordered_work<tree_job>::progress& bytes_read) {
                 do_job(job, never_recorded_, bytes_read, progress_);
               },
               [this](tree_job& job) {
                 if (report_moved(job)) {
                   return;
                 }
                 files_ += report_job(job, quiet_, tally_);
                 if (job.what == tree_job::kind::verify) {
                   check_bytes_done_ = job.check_bytes;
                 }
               },
               [this] { tick(); }, job_weight},
              progress_line::interval) {}

  void submit(tree_job::kind what, std::string path) {
    tree_job job;
    job.what = what;
    job.entry.path = std::move(path);
    submit(std::move(job));
  }

  void submit(tree_job&& job) { gathered_.add(std::move(job)); }
  // Before the submitter does what may take a while (see gathered_jobs).
  void hand_over() { gathered_.hand_over(); }
  // As hand_over, and sets workers to every job, however few: the submitter is about to wait for
  // its own input.
  void flush() {
    hand_over();
    work_.flush();
  }

  bool shows_progress() const { return progress_.shown(); }

  // A file that the audit's walk may list and that is never new: a check file. Before the first
  // job that opens a walked file, so that no worker reads the list while it grows.
  void never_record(const platform::file_identity& identity) {
    never_recorded_.push_back(identity);
  }
  // Check mode: the bytes of all the check files, when they are regular files, so that the
  // progress line can tell how much of them is done. Before the first job.
  void expect_check_bytes(std::uint64_t total) { check_bytes_total_ = total; }

  // Waits for every job to be reported; the tally is final then.
  run_tally& finish() {
    hand_over();
    work_.finish();
    erase_progress();
    return tally_;
  }

 private:
  // On the writer: an audit's check line whose file is gone is kept for the files added, and a
  // file added with the digest of one gone is reported as moved, not as new. Every check line is
  // reported before the audit's first file. True when the job was reported so.
  bool report_moved(const tree_job& job) {
    if (job.what == tree_job::kind::verify && job.verified == line_outcome::cannot_open &&
        platform::look_up(job.entry.path) == platform::entry_kind::missing) {
      moved_.add_gone(job.entry.expected, job.entry.path);
      return false;
    }
    if (job.what != tree_job::kind::new_file || job.recorded.is_output ||
        job.recorded.outcome != path_outcome::recorded) {
      return false;
    }
    const std::string from = moved_.take(job.recorded.value);
    if (from.empty()) {
      return false;
    }
    report_moved_file(job.entry.path, from);
    count_moved_file(tally_);
    return true;
  }

  // On the writer thread, between reports.
  void tick() {
    const int percent = check_bytes_total_ > 0
                            ? static_cast<int>(std::min<std::uint64_t>(
                                  100, check_bytes_done_ * 100 / check_bytes_total_))
                            : -1;
    progress_.tick(files_, work_.counted(), percent);
  }

  const bool quiet_;

  // Asked once a run: a worker compares it with the identity of each file it opens.
  // More are added, before the first job that opens a walked file, by never_record.
  std::vector<platform::file_identity> never_recorded_ = {platform::standard_output_identity()};
  // The writer's own.
  std::uint64_t files_ = 0;
  std::uint64_t check_bytes_total_ = 0;
  std::uint64_t check_bytes_done_ = 0;
  progress_line progress_;
  run_tally tally_;
  moved_pairing moved_;
  // The submitter's own, handed to the queue below.
  gathered_jobs<tree_job> gathered_{work_};
  // Last, so that its threads are gone before what they use.
  ordered_work<tree_job> work_;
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
  tree_pipeline pipeline(options);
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
        tree_job job;
        job.what = tree_job::kind::record;
        job.entry.path = path;
        job.where = where;
        listed.submit(std::move(job));
      });
  // The files of a large directory begin as its listing finds them; those of another shard are
  // left to the walk's order, which passes them over.
  events.on_listed = [&](const std::string& path,
                         const walked_file& where) -> std::shared_ptr<void> {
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
  tree_pipeline pipeline(options);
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

run_tally check_lists(const tree_options& options) {
  const check_arguments arguments = expand_check_arguments(options.paths);
  // With --range, the run's part of each check file, all of them taken as one.
  const std::vector<std::uint64_t> range_sizes =
      options.ranged ? check_file_sizes(arguments.files) : std::vector<std::uint64_t>{};
  const std::vector<list_part> parts = parts_of(range_sizes, options.range);
  tree_pipeline pipeline(options);
  if (pipeline.shows_progress() && arguments.all_regular && !options.ranged) {
    pipeline.expect_check_bytes(
        std::accumulate(arguments.sizes.begin(), arguments.sizes.end(), std::uint64_t{0}));
  }
  const bool audit = !options.audit_roots.empty();
  if (audit) {
    // A check file names no line for itself: it is not new.
    for (const std::string& path : arguments.files) {
      pipeline.never_record(platform::identify(path));
    }
  }
  // Where the check files can be read again, the audit walks beside the check; where one is a pipe,
  // after it, with the paths its lines name as the check reads them.
  std::optional<audit_walk> beside;
  if (audit && arguments.all_regular) {
    beside.emplace(options, arguments.files);
  }
  // The shard's lines alone are verified, and its files alone can be NEW: a path falls in the
  // same shard as a check line's path and as a walked file's.
  audit_stream named;
  const bool name_here = audit && !beside;
  // The check files read before the one at hand, and how far into it its reading is.
  std::uint64_t bytes_before = 0;
  std::uint64_t offset = 0;
  bool found_in_other_shard = false;
  std::size_t file_index = 0;
  for (std::size_t argument = 0; argument < options.paths.size(); ++argument) {
    for (; file_index < arguments.ends[argument]; ++file_index) {
      const std::string& path = arguments.files[file_index];
      if (options.ranged && !parts[file_index].touched()) {
        continue;
      }
      // Opening a FIFO waits for its writer.
      pipeline.hand_over();
      if (name_here) {
        named.begin_check_file(path);
      }
      tree_job end_of_file;
      end_of_file.what = tree_job::kind::check_file_read;
      end_of_file.entry.path = path;
      end_of_file.check_file = read_check_file_part(
          path, options.ranged ? &parts[file_index] : nullptr,
          [&](const check_entry& entry) {
            // Every line, as the audit reads the check file again whole; a line of another
            // shard names no file that this shard walks.
            if (name_here) {
              named.add_line(entry.path);
            }
            if (!holds(options.shard, entry.path)) {
              found_in_other_shard = true;
              return;
            }
            tree_job job;
            job.what = tree_job::kind::verify;
            job.entry = entry;
            job.check_bytes = bytes_before + offset;
            pipeline.submit(std::move(job));
          },
          // The read may wait for a pipe's writer, which may in turn wait for a line already
          // read: no line may then be left waiting for a busy worker.
          [&] { pipeline.flush(); }, &offset);
      // The share of the check files done counts their bytes as the total does.
      bytes_before += arguments.all_regular ? arguments.sizes[file_index] : offset;
      offset = 0;
      pipeline.submit(std::move(end_of_file));
    }
    // An argument that names nothing is the first range's to tell.
    if (!arguments.unopened[argument].empty() && (!options.ranged || options.range.number == 1)) {
      pipeline.submit(tree_job::kind::unopened, arguments.unopened[argument]);
    }
  }

  const job_sink submit = [&](tree_job&& job) { pipeline.submit(std::move(job)); };
  const std::function<void()> hand_over = [&] { pipeline.hand_over(); };
  if (beside) {
    beside->hand_over(submit, hand_over);
  } else if (audit) {
    walk_events events = audit_walk_jobs(named, options.shard, submit);
    events.before_directory = hand_over;
    for (const std::string& root : options.audit_roots) {
      hand_over();
      walk_tree(root, walking(options), events);
    }
  }

  run_tally tally = pipeline.finish();
  report_unmatched_exclusions(options);
  if (found_in_other_shard ||
      (!tally.any_found && options.ranged &&
       check_lines_beyond_range(arguments.files, range_sizes, options.range))) {
    count_found_in_other_shard(tally);
  }
  if (!tally.any_found) {
    report_no_check_lines_among(options.paths.size(),
                                options.paths.empty() ? "" : options.paths.front());
  }
  return tally;
}

}  // namespace

int run_tree(int argc, char** argv) {
  // Whatever cannot be allocated ends the run like an engine that cannot be.
  std::set_new_handler(report_out_of_memory);
  set_up_output();
  platform::reach_any_path_length();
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
  tally = options.check                 ? check_lists(options)
          : !options.name_lists.empty() ? record_lists(options)
                                        : record_trees(options);
  close_standard_output(tally);
  const exit_status status = final_status(tally);
  if (status != exit_ok) {
    report_summary(tally);
  }
  return status;
}
