// dravik-tree --files-from: the files that lists name are recorded instead of the files of a walk,
// one check line for each name that names a file, in the lists' order. Names end with a newline
// or with --null a NUL byte, as `find -print0` writes them; the last may lack its end. In a list
// of lines a CR that ends a name is left off, newline or not after it, as no recordable name ends
// so. An empty name names nothing and is passed over. "-" is standard input. With --range the run
// takes its byte range of the lists joined.
#ifndef DRAVIK_FILES_FROM_H
#define DRAVIK_FILES_FROM_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "byte_range.h"
#include "tree_job.h"
#include "tree_options.h"

// The lists of a run, and with --range what the run takes of each.
struct name_lists {
  std::vector<std::string> paths;
  std::vector<std::uint64_t> sizes;
  std::vector<list_part> parts;
};

// Before anything is read. With --range every list must be a regular file, standard input
// included: any other ends the process with status 1, as a bad option does.
name_lists plan_name_lists(const tree_options& options);

// Reads the lists, or the run's ranges of them, and hands over a `named` job for each name in
// order. A list that cannot be opened is an `unopened` job, and one whose reading fails partway a
// `check_file_read` job that tells so. `before_read` runs before each read, which may wait for a
// pipe's writer.
void submit_listed_names(const tree_options& options, const name_lists& lists,
                         const std::function<void(tree_job&&)>& submit,
                         const std::function<void()>& before_read);

// For a run whose own names gave no line: whether one run over the whole lists would have given
// one. The first run of a range looks through the lists after its range for a name that would,
// so that "No files checked." and its status come from it alone; any later run leaves that to the
// first, and so counts as having found.
bool names_found_beyond_range(const tree_options& options, const name_lists& lists);

#endif
