/*
 * Builds a case's files on disk, runs the program there and compares output, error text and
 * status. Each run gets its own scratch directory, then its fifo writers, then the tree. The
 * second checker ignores the case's expected text and holds one program's run against the other's.
 */
#include "run_case.h"

#include <gtest/gtest.h>

#include "expected_output.h"
#include "run_dravik.h"
#include "run_process.h"

// Nodes are made in list order, so a directory must come before whatever goes inside it.
void build_tree(const run_case& c, const scratch_dir& scratch, fifo_writers& writers) {
  for (const node& n : c.nodes) {
    switch (n.type) {
      case node::file:
        scratch.write_file(n.path, n.content);
        break;
      case node::dir:
        scratch.make_dir(n.path);
        break;
      case node::link:
        scratch.make_link(n.path, n.content);
        break;
      case node::locked_dir:
        scratch.make_locked_dir(n.path);
        break;
      case node::fifo:
        scratch.make_fifo(n.path);
        writers.start(scratch.work() + "/" + n.path, n.content);
        break;
    }
  }
}

void expect_run(const run_case& c) {
  if (c.posix_only && !posix_host) {
    GTEST_SKIP() << "needs what only POSIX has";
  }
  scratch_dir scratch;
  // Declared after the scratch directory, so it is destroyed first, while the fifos' tree still
  // exists.
  fifo_writers writers;
  build_tree(c, scratch, writers);
  const run_result r = c.tree ? run_dravik_tree(scratch, c.args, c.output_to, c.unprivileged)
                              : run_dravik(scratch, c.args, c.output_to, c.unprivileged);
  const std::string out = c.usage ? usage_text() : c.out;
  if (c.unordered) {
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(out));
  } else if (c.output_to.empty()) {
    EXPECT_EQ(r.out, out);
  }
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

std::pair<std::string, std::string> split_summary(const std::string& err) {
  const std::string warning = "dravik-tree: WARNING: ";
  std::size_t start = err.size();
  while (start > 0) {
    // Walks back a line at a time; the search starts at start - 2 to pass over the newline that
    // ends the current line. For "a\n" plus one warning line, start moves from the end to 2, then
    // "a" fails the comparison and the split falls at 2.
    const std::size_t previous_end = err.rfind('\n', start - 2);
    const std::size_t begin =
        start >= 2 && previous_end != std::string::npos ? previous_end + 1 : 0;
    if (err.compare(begin, warning.size(), warning) != 0) break;
    start = begin;
  }
  return {err.substr(0, start), err.substr(start)};
}

void expect_tree_check_matches(const run_case& c) {
  if (c.posix_only && !posix_host) {
    GTEST_SKIP() << "needs what only POSIX has";
  }
  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    // Only dravik-tree gets the changed list: "-cq check.txt" becomes "-c check.txt".
    if (!a.empty() && a[0] == '-') a = "-c";
  }
  run_result results[2];
  for (int tree = 0; tree < 2; ++tree) {
    scratch_dir scratch;
    fifo_writers writers;
    build_tree(c, scratch, writers);
    results[tree] = tree == 1 ? run_dravik_tree(scratch, args, c.output_to, c.unprivileged)
                              : run_dravik(scratch, c.args, c.output_to, c.unprivileged);
  }
  const run_result& dravik = results[0];
  const run_result& tree = results[1];
  EXPECT_EQ(tree.out, dravik.out);
  const auto [err, summary] = split_summary(tree.err);
  EXPECT_EQ(err, dravik.err);
  EXPECT_EQ(tree.status, dravik.status);
  // Failed lines and files that could not be read are counted; a run that failed only for want of
  // a check line or of a writable output has nothing to count.
  const bool counted = dravik.err.find("FAILED: ") != std::string::npos ||
                       dravik.err.find("Can't ") != std::string::npos;
  // This message also contains "Can't ", so it has to be taken back out of the counted failures.
  const bool only_output = dravik.err.find("Can't write to standard output") == 0;
  EXPECT_EQ(summary.empty(), !counted || only_output) << summary;
}
