#include "run_case.h"

#include <gtest/gtest.h>

#include "expected_output.h"
#include "run_dravik.h"
#include "run_process.h"

void expect_run(const run_case& c) {
  if (c.posix_only && !posix_host) {
    GTEST_SKIP() << "needs what only POSIX has";
  }
  scratch_dir scratch;
  fifo_writers writers;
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
  const run_result r = run_dravik(scratch, c.args, c.output_to, c.unprivileged);
  const std::string out = c.usage ? usage_text() : c.out;
  if (c.unordered) {
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(out));
  } else if (c.output_to.empty()) {
    EXPECT_EQ(r.out, out);
  }
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}
