#include "walk_jobs.h"

#include <utility>

// A link passed over is the shard's whose path it has, as a file would be. What the walk could not
// enter is every shard's: each walks the whole tree, and each misses its own files below it.
walk_events walk_jobs(const tree_shard& shard, const job_sink& submit,
                      std::function<void(const std::string&, const walked_file&)> on_file) {
  walk_events events;
  events.on_file = std::move(on_file);
  events.on_unopened = [&submit](const std::string& path) { submit(unopened_job{path}); };
  events.on_link = [&shard, &submit](const std::string& path) {
    if (holds(shard, path)) {
      submit(link_not_followed_job{path});
    }
  };
  events.on_loop = [&submit](const std::string& path) { submit(loop_job{path}); };
  return events;
}

walk_events audit_walk_jobs(audit_stream& named, const tree_shard& shard, const job_sink& submit) {
  return walk_jobs(shard, submit,
                   [&named, &shard, &submit](const std::string& path, const walked_file& where) {
                     const bool is_new = holds(shard, path) && !named.names(path);
                     for (std::string& lost : named.take_lost()) {
                       submit(check_file_read_job{std::move(lost), read_outcome::cannot_read});
                     }
                     if (is_new) {
                       submit(new_file_job{path, where});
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
