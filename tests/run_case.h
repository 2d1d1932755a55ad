// One end-to-end case: a tree of files, the arguments, and exactly what dravik must print and
// return. The end-to-end and fault tables are lists of these.
#ifndef DRAVIK_TESTS_RUN_CASE_H
#define DRAVIK_TESTS_RUN_CASE_H

#include <ostream>
#include <string>
#include <vector>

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
};

inline void PrintTo(const run_case& c, std::ostream* os) {
  *os << c.name;
}

// Builds the case's tree in a fresh directory, runs dravik there and compares everything.
void expect_run(const run_case& c);

#endif
