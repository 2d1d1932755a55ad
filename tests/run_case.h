// One end-to-end case: a tree of files, the arguments, and exactly what dravik must print and
// return. The end-to-end and fault tables are lists of these.
#ifndef DRAVIK_TESTS_RUN_CASE_H
#define DRAVIK_TESTS_RUN_CASE_H

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run_dravik.h"
#include "run_process.h"

struct node {
  // A fifo gets a writer process that feeds it `content` once a reader opens it.
  // A locked directory is one that nobody but root may list or search.
  enum kind { file, dir, link, fifo, locked_dir } type;
  std::string path;
  std::string content;  // the link target for links
};

inline node file(const std::string& path, const std::string& content) {
  return {node::file, path, content};
}
inline node dir(const std::string& path) {
  return {node::dir, path, ""};
}
inline node sym_link(const std::string& path, const std::string& target) {
  return {node::link, path, target};
}
inline node fifo(const std::string& path, const std::string& content) {
  return {node::fifo, path, content};
}

inline node locked_dir(const std::string& path) {
  return {node::locked_dir, path, ""};
}

const node abc_file = file("test.txt", "abc");

struct run_case {
  const char* name = "";
  std::vector<node> nodes = {};
  std::vector<std::string> args = {};
  std::string out = {};
  // Standard output is the usage text, which names the program's full path.
  bool usage = false;
  std::string err = {};
  // No row may leave it out.
  int status = -1;
  // Standard output is compared line by line as a set: the directory search is not sorted.
  bool unordered = false;
  // Where standard output goes instead of being captured and compared: /dev/full, or closed.
  std::string output_to = {};
  // Run as an unprivileged user even when the tests run as root.
  bool unprivileged = false;
  // Needs links, fifos, /dev/full, a closed descriptor, or a name that Windows cannot hold.
  bool posix_only = false;
  // Runs dravik-tree instead of dravik.
  bool tree = false;
};

inline void PrintTo(const run_case& c, std::ostream* os) {
  *os << c.name;
}

// The case run by dravik-tree.
inline run_case tree_case(run_case c) {
  c.tree = true;
  return c;
}

// Builds the case's tree in `scratch`, with writers for its fifos that live as long as `writers`.
void build_tree(const run_case& c, const scratch_dir& scratch, fifo_writers& writers);

// Builds the case's tree in a fresh directory, runs dravik (or dravik-tree) there and compares
// everything.
void expect_run(const run_case& c);

// For a check-mode case of dravik's: runs dravik and dravik-tree, each on a tree of its own, with
// the same check files (each option as "-c"), and expects the same standard output, the same
// standard error up to dravik-tree's closing summary, and the same status. The summary's WARNING
// lines close standard error when the status is not 0, and only then.
void expect_tree_check_matches(const run_case& c);

// Splits dravik-tree's standard error into what precedes its closing summary and the summary.
std::pair<std::string, std::string> split_summary(const std::string& err);

#endif
