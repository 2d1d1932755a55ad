#include "audit_roots.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "path_spelling.h"
#include "tree_walk.h"

namespace {

bool same_tree(const std::string& a, const std::string& b) {
  return lies_in(a, b) && lies_in(b, a);
}

// Whether the walk of `one` of `roots` meets what the walk of another meets.
bool overlaps(const std::string& one, const std::vector<std::string>& roots) {
  for (const std::string& other : roots) {
    if (&other != &one && (lies_in(other, one) || lies_in(one, other))) {
      return true;
    }
  }
  return false;
}

}  // namespace

void walk_audit_roots(const tree_options& options, audit_stream& named, const job_sink& submit,
                      const std::function<void()>& before_directory) {
  std::vector<std::string> roots;
  for (const std::string& root : options.audit_roots) {
    bool again = false;
    for (const std::string& earlier : roots) {
      again = again || same_tree(root, earlier);
    }
    if (!again) {
      roots.push_back(root);
    }
  }

  // The paths, by their lexical spelling, of what the walks of overlapping roots have handed over
  // where other roots overlap them: new files and the rest, which are few beside the files named.
  std::unordered_set<std::string> handed_over;
  const std::vector<std::string>* others = nullptr;
  const std::string* current = nullptr;
  const job_sink once = [&](tree_job&& job) {
    const bool in_overlap =
        others != nullptr && !std::holds_alternative<check_file_read_job>(job) &&
        std::any_of(others->begin(), others->end(), [&](const std::string& other) {
          return &other != current && lies_in(job_path(job), other);
        });
    if (in_overlap && !handed_over.insert(lexical_spelling(job_path(job))).second) {
      return;
    }
    submit(std::move(job));
  };
  walk_events events = audit_walk_jobs(named, options.shard, once);
  events.before_directory = before_directory;
  const walk_options walk = walking(options);
  for (const std::string& root : roots) {
    current = &root;
    others = overlaps(root, roots) ? &roots : nullptr;
    if (before_directory) {
      before_directory();
    }
    walk_tree(root, walk, events);
  }
}
