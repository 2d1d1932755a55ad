#include "tree_run.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "check_mode.h"
#include "expand_pattern.h"
#include "ordered_work.h"
#include "platform.h"
#include "report.h"
#include "run_tally.h"
#include "tree_job.h"
#include "tree_options.h"
#include "tree_walk.h"

namespace {

// Jobs in flight at most, and the memory they may hold: far more than the workers need to stay
// busy behind one slow file, and a small part of what the walk of a large directory holds.
constexpr std::size_t window_jobs = 4096;
constexpr std::size_t window_bytes = std::size_t{16} << 20;

constexpr std::chrono::milliseconds progress_interval(100);

unsigned hardware_threads() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : std::min(count, most_jobs);
}

// The workers, the writer and what the writer reports: the run's tally and the progress line.
class tree_pipeline {
 public:
  explicit tree_pipeline(const tree_options& options)
      : quiet_(options.quiet),
        show_progress_(!options.quiet && platform::is_terminal(stderr)),
        started_(std::chrono::steady_clock::now()),
        last_progress_(started_),
        // -j is the most files in progress at once, where files keep their workers waiting; as
        // many as there are processors where they do not (see ordered_work.h).
        work_(options.jobs, hardware_threads(), window_jobs, window_bytes,
              {[](tree_job& job, ordered_work<tree_job>::progress& bytes_read) {
                 do_job(job, bytes_read);
               },
               [this](tree_job& job) {
                 if (report_job(job, quiet_, tally_)) {
                   ++files_;
                 }
               },
               [this] { tick(); }, job_weight},
              progress_interval) {}

  void submit(tree_job::kind what, std::string path) {
    tree_job job;
    job.what = what;
    job.entry.path = std::move(path);
    work_.submit(std::move(job));
  }

  void submit(tree_job&& job) { work_.submit(std::move(job)); }
  void flush() { work_.flush(); }

  // Waits for every job to be reported; the tally is final then.
  run_tally& finish() {
    work_.finish();
    erase_progress();
    return tally_;
  }

 private:
  // On the writer thread, between reports.
  void tick() {
    if (!show_progress_) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_progress_ < progress_interval) {
      return;
    }
    last_progress_ = now;
    const std::chrono::duration<double> seconds = now - started_;
    report_progress(files_, work_.counted(), seconds.count());
  }

  const bool quiet_;
  const bool show_progress_;
  const std::chrono::steady_clock::time_point started_;
  // The writer's own.
  std::chrono::steady_clock::time_point last_progress_;
  std::uint64_t files_ = 0;
  run_tally tally_;
  // Last, so that its threads are gone before what they use.
  ordered_work<tree_job> work_;
};

walk_events events_into(tree_pipeline& pipeline,
                        std::function<void(const std::string& path)> on_file) {
  return {
      std::move(on_file),
      [&](const std::string& path) { pipeline.submit(tree_job::kind::unopened, path); },
      [&](const std::string& path) { pipeline.submit(tree_job::kind::link_not_followed, path); },
      [&](const std::string& path) { pipeline.submit(tree_job::kind::loop, path); }};
}

run_tally record_trees(const tree_options& options) {
  tree_pipeline pipeline(options);
  const walk_events events = events_into(
      pipeline, [&](const std::string& path) { pipeline.submit(tree_job::kind::record, path); });
  const std::vector<std::string> roots =
      options.paths.empty() ? std::vector<std::string>{"."} : options.paths;
  for (const std::string& root : roots) {
    walk_tree(root, options.follow_links, events);
  }
  run_tally tally = pipeline.finish();
  if (!tally.any_found) {
    report_nothing_checked();
  }
  return tally;
}

// The check files read and the paths their lines name, for an audit.
struct audit_record {
  std::unordered_set<std::string> named;
  std::vector<platform::file_identity> check_files;

  // A check file cannot name itself, nor can the file that standard output writes to: neither
  // is new.
  bool is_new(const std::string& path) const {
    if (named.count(path) != 0 || platform::is_standard_output(path)) {
      return false;
    }
    const platform::file_identity identity = platform::identify(path);
    for (const platform::file_identity& check_file : check_files) {
      if (platform::same_file(identity, check_file)) {
        return false;
      }
    }
    return true;
  }
};

run_tally check_lists(const tree_options& options) {
  tree_pipeline pipeline(options);
  const bool audit = !options.audit_roots.empty();
  audit_record record;
  for (const std::string& argument : options.paths) {
    const expansion result = expand_pattern(argument, [&](const std::string& path) {
      if (audit) {
        record.check_files.push_back(platform::identify(path));
      }
      tree_job end_of_file;
      end_of_file.what = tree_job::kind::check_file_read;
      end_of_file.entry.path = path;
      end_of_file.check_file = read_check_file(
          path,
          [&](const check_entry& entry) {
            if (audit) {
              record.named.insert(entry.path);
            }
            tree_job job;
            job.what = tree_job::kind::verify;
            job.entry = entry;
            pipeline.submit(std::move(job));
          },
          // The read may wait for a pipe's writer, which may in turn wait for a line already
          // read: no line may then be left waiting for a busy worker.
          [&] { pipeline.flush(); });
      pipeline.submit(std::move(end_of_file));
    });
    if (result == expansion::cannot_open) {
      pipeline.submit(tree_job::kind::unopened, argument);
    }
  }

  const walk_events events = events_into(pipeline, [&](const std::string& path) {
    if (record.is_new(path)) {
      pipeline.submit(tree_job::kind::new_file, path);
    }
  });
  for (const std::string& root : options.audit_roots) {
    walk_tree(root, options.follow_links, events);
  }

  run_tally tally = pipeline.finish();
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
  platform::set_up_standard_streams();
  const tree_options options = read_tree_options(argc, argv, hardware_threads());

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
  tally = options.check ? check_lists(options) : record_trees(options);
  close_standard_output(tally);
  const exit_status status = final_status(tally);
  if (status != exit_ok) {
    report_summary(tally);
  }
  return status;
}
