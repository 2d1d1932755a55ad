// dravik-tree's command line, read as GNU tools read theirs (getopt_long): options may stand
// anywhere, "--" ends them, long ones may be shortened while they stay unambiguous.
#ifndef DRAVIK_TREE_OPTIONS_H
#define DRAVIK_TREE_OPTIONS_H

#include <memory>
#include <string>
#include <vector>

#include "shard.h"

struct exclusion_tally;

struct tree_options {
  enum class action { run, help, version } what = action::run;
  bool check = false;
  // Each once, where it was first given; compared as written, so "d" and "./d" are two.
  std::vector<std::string> audit_roots;
  // --update: the check file to bring up to date with the trees of `paths`.
  bool update = false;
  std::string update_list;
  // --stamps: generation and update write each file's note above its check line.
  bool stamps = false;
  // --refresh, with --update: a kept line whose file's stamp differs from its note is read again.
  bool refresh = false;
  // --merge: `paths` are the parts of a sharded run, to be merged.
  bool merge = false;
  // --failures: with `check`, the file to write every line that FAILED to, empty for none.
  std::string failures_file;
  unsigned jobs = 1;
  bool follow_links = false;
  bool one_file_system = false;
  // From --exclude and --exclude-from, in the order given.
  std::vector<std::string> excludes;
  // Where the run is to name the patterns that left nothing out: what its walks matched.
  std::shared_ptr<exclusion_tally> exclusions_matched;
  bool quiet = false;
  // The part of the work this run takes: its files, or with `check` its check lines.
  tree_shard shard;
  // --files-from: lists of files to record instead of walking trees, in the order given; "-" is
  // standard input. With --null their names end with NUL bytes, not with newlines.
  std::vector<std::string> name_lists;
  bool null_separated = false;
  // --range: this run's share of the lists, or with `check` of the check files, by bytes.
  bool ranged = false;
  tree_shard range;
  // The trees to walk, or with `check` the check-file arguments.
  std::vector<std::string> paths;
};

// The most worker threads that -j takes.
constexpr unsigned most_jobs = 1024;

// Reads the options; an unknown option, a missing argument or a bad value ends the process with
// one line naming it, the hint at --help and status 1. `default_jobs` is used without -j.
tree_options read_tree_options(int argc, char** argv, unsigned default_jobs);

#endif
