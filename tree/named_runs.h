// The names of a list (--files-from) handed on as jobs. Names of one directory that follow one
// another, as those of a sorted list do, are looked up in one listing of that directory, the walk's
// own, and their files are opened from it as the walk opens its files: that costs what the walk
// costs, where a look-up of every name by its path would cost a system call more for each file.
// Any other name is looked up by its path on a worker (named_file.h). Either way a name comes to
// the same report.
#ifndef DRAVIK_NAMED_RUNS_H
#define DRAVIK_NAMED_RUNS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tree_job.h"
#include "walk_platform.h"

class named_runs {
 public:
  explicit named_runs(std::function<void(tree_job&&)> submit) : submit_(std::move(submit)) {}

  // The next name of the list.
  void add(std::string&& name);
  // Hands on the names held back: before a read that may wait, and at the end.
  void hand_over();

 private:
  // Lists the directory of the run's names, unless it is the one listed last; false where it is
  // not to be listed or cannot be.
  bool list_directory();

  std::function<void(tree_job&&)> submit_;
  // Names of one directory, in the list's order, and the length of their directory part.
  std::vector<std::string> run_;
  std::size_t directory_length_ = 0;
  // The directory listed last, as its names spell it, whether it could be, and what its listing
  // found.
  bool tried_ = false;
  std::string listed_;
  bool listing_ = false;
  platform::walk_place_ref place_;
  std::unordered_map<std::string, platform::entry_kind> kinds_;
  // Listings cost a system call for every few entries: a list that names few of the files of large
  // directories has its names looked up one by one instead, once the entries listed outweigh the
  // names they served.
  std::uint64_t entries_listed_ = 0;
  std::uint64_t names_served_ = 0;
};

#endif
