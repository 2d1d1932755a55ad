#include "walk_jobs.h"

#include <utility>

namespace {

void submit_path(const job_sink& submit, tree_job::kind what, const std::string& path) {
  tree_job job;
  job.what = what;
  job.entry.path = path;
  submit(std::move(job));
}

}  // namespace

// A link passed over is the shard's whose path it has, as a file would be. What the walk could not
// enter is every shard's: each walks the whole tree, and each misses its own files below it.
walk_events walk_jobs(const tree_shard& shard, const job_sink& submit,
                      std::function<void(const std::string&, const walked_file&)> on_file) {
  return {
      std::move(on_file),
      [&submit](const std::string& path) { submit_path(submit, tree_job::kind::unopened, path); },
      [&shard, &submit](const std::string& path) {
        if (holds(shard, path)) {
          submit_path(submit, tree_job::kind::link_not_followed, path);
        }
      },
      [&submit](const std::string& path) { submit_path(submit, tree_job::kind::loop, path); }};
}

walk_events audit_walk_jobs(audit_stream& named, const tree_shard& shard, const job_sink& submit) {
  return walk_jobs(shard, submit,
                   [&named, &shard, &submit](const std::string& path, const walked_file& where) {
                     const bool is_new = holds(shard, path) && !named.names(path);
                     for (std::string& lost : named.take_lost()) {
                       tree_job not_read;
                       not_read.what = tree_job::kind::check_file_read;
                       not_read.entry.path = std::move(lost);
                       not_read.check_file = read_outcome::cannot_read;
                       submit(std::move(not_read));
                     }
                     if (is_new) {
                       tree_job job;
                       job.what = tree_job::kind::new_file;
                       job.entry.path = path;
                       job.where = where;
                       submit(std::move(job));
                     }
                   });
}

walk_options walking(const tree_options& options) {
  walk_options walk;
  walk.follow_links = options.follow_links;
  walk.one_file_system = options.one_file_system;
  walk.excludes = options.excludes;
  walk.tally = options.exclusions_matched;
  return walk;
}
