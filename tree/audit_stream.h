// The paths that the check lines name, for an audit, and the question asked of each file the
// audit's walk lists: does a check line name it? Paths are compared by their lexical spelling
// (path_spelling.h), so that a root spelled otherwise than the check lines ("./t" or "t/." for
// lines of "t", "t" for lines of "./t") finds the lines that name its files.
//
// The walk lists a tree in the byte order of its paths, and the check files that dravik-tree
// writes are in that order too, so the two are compared as ordered streams: a check file that is
// a regular file is not kept in memory but read again when the walk comes, one line at a time.
// Lines are streamed in ascending runs: a run goes on, across check files too, as long as each
// path is not less than the one before it, so a check file in order, or several that follow one
// another in order, make one run. Up to `most_streamed_runs` runs are read side by side, each
// holding one line. The paths of what cannot be streamed are kept in a set, as the audit keeps
// every path where nothing is in order:
// - every line of a check file that is not a regular file (a pipe, a FIFO), which cannot be read
//   again;
// - every line from the one that would begin a run past `most_streamed_runs` (a check file out
//   of order, or more check files than that in no order).
// Each time the walk's path is less than the one before it (an audit root whose paths sort before
// those of the root before it, or the same files walked again), every run is read again from its
// start; past `most_walk_returns` such returns the rest of the runs' paths are kept in the set
// instead.
//
// What it costs: a streamed check file is read twice, the second time only as far as the lines
// the first reading gave (it is then audited as it reads at that time, should it change in
// between); each run read again from its start reads its check files up to where it begins. Kept
// paths cost their length and a set node each.
#ifndef DRAVIK_AUDIT_STREAM_H
#define DRAVIK_AUDIT_STREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform.h"

constexpr std::size_t most_streamed_runs = 16;
constexpr unsigned most_walk_returns = 16;

class audit_stream {
 public:
  audit_stream();
  ~audit_stream();
  audit_stream(const audit_stream&) = delete;
  audit_stream& operator=(const audit_stream&) = delete;

  // Before the lines of each check file, in the order they are read, even one that then cannot
  // be opened.
  void begin_check_file(const std::string& path);
  // Each check line's path, in file order, as it is read.
  void add_line(const std::string& path);

  // Whether a check line names `walked`, once every check file has been read. Asked for every
  // file of the walk, in walk order. Once a check file could not be read again as it was read at
  // first (it is gone, replaced or cut short since), nothing more is taken for new: what it named
  // is no longer known.
  bool names(const std::string& walked);

  // The check files that could not be read again since the last call, to be reported as not
  // read: the audit is not whole.
  std::vector<std::string> take_lost();

 private:
  struct check_file {
    std::string path;
    // What it was when it was read first.
    platform::file_identity identity;
    // Its first lines, as many as these, belong to the runs; any after them are kept.
    std::uint64_t streamed_lines = 0;
    // It could not be read again as it was read first.
    bool lost = false;
  };
  // A run begins at line `first_line` of check file `file` and takes `lines` streamed lines from
  // there, in the order of the check files.
  struct run {
    std::size_t file = 0;
    std::uint64_t first_line = 0;
    std::uint64_t lines = 0;
  };
  class run_reader;

  void start_runs();
  void keep_runs();
  std::vector<std::unique_ptr<run_reader>> open_runs();
  void lose(std::size_t file);

  std::vector<check_file> files_;
  std::vector<run> runs_;
  // While the check files are read: whether the current file's lines go to the runs, and the path
  // of the last line that did.
  bool streaming_file_ = false;
  bool runs_full_ = false;
  std::string last_streamed_;
  std::unordered_set<std::string> kept_;

  // While the walk is compared.
  std::vector<std::unique_ptr<run_reader>> readers_;
  bool walked_any_ = false;
  std::string last_walked_;
  unsigned walk_returns_ = 0;
  // A check file could not be read again; those not yet reported.
  bool lost_any_ = false;
  std::vector<std::string> lost_;
};

#endif
