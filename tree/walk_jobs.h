// What a walk meets, as dravik-tree's jobs, handed over in walk order.
#ifndef DRAVIK_WALK_JOBS_H
#define DRAVIK_WALK_JOBS_H

#include <functional>
#include <string>

#include "audit_stream.h"
#include "shard.h"
#include "tree_job.h"
#include "tree_options.h"
#include "tree_walk.h"

using job_sink = std::function<void(tree_job&&)>;

// Each file goes to `on_file`; what could not be opened, links passed over and loops become jobs.
walk_events walk_jobs(const tree_shard& shard, const job_sink& submit,
                      std::function<void(const std::string&, const walked_file&)> on_file);

// An audit's walk: a file of the shard that no check line in `named` names is a new file. The check
// files that `named` could not read again are reported as not read.
walk_events audit_walk_jobs(audit_stream& named, const tree_shard& shard, const job_sink& submit);

walk_options walking(const tree_options& options);

#endif
