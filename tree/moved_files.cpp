/*
 * Matches added files to gone ones by digest, each gone file used at most once. pair_moved_files
 * has both lists whole and answers with indices; moved_pairing is filled by add_gone and emptied
 * by take. The two agree only if a digest's gone files are all added before its first take.
 */
#include "moved_files.h"

std::vector<std::size_t> pair_moved_files(const std::vector<digest>& added,
                                          const std::vector<digest>& gone) {
  // For each digest, the files gone that have it, in order, and how many of them are paired.
  struct candidates {
    std::vector<std::size_t> gone;
    std::size_t paired = 0;
  };
  std::map<digest, candidates> by_digest;
  for (std::size_t i = 0; i < gone.size(); ++i) {
    by_digest[gone[i]].gone.push_back(i);
  }
  std::vector<std::size_t> from(added.size(), not_moved);
  for (std::size_t i = 0; i < added.size(); ++i) {
    const auto found = by_digest.find(added[i]);
    if (found != by_digest.end() && found->second.paired < found->second.gone.size()) {
      // For gone {A, A} and added {A, B, A, A} this gives {0, not_moved, 1, not_moved}.
      from[i] = found->second.gone[found->second.paired++];
    }
  }
  return from;
}

void moved_pairing::add_gone(const digest& value, const std::string& path, bool unread) {
  // A path repeated under one digest keeps its first `unread`: emplace leaves an existing entry
  // alone.
  gone_[value].emplace(path, unread);
}

std::optional<gone_line> moved_pairing::take(const digest& value) {
  const auto found = gone_.find(value);
  if (found == gone_.end()) {
    return std::nullopt;
  }
  const auto first = found->second.begin();
  // Copied out before the erase, which ends the life of what `first` points to.
  gone_line from{first->first, first->second};
  found->second.erase(first);
  if (found->second.empty()) {
    gone_.erase(found);
  }
  return from;
}
