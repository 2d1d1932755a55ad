#include "run_case.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "expected_output.h"
#include "run_dravik.h"

namespace {

// Child processes that each write `content` into a fifo once a reader opens it. A child gives up
// after a minute, so a reader that never comes fails the case instead of hanging it; children
// still waiting when the case ends are ended.
class fifo_writers {
 public:
  fifo_writers() = default;
  ~fifo_writers() {
    for (const pid_t pid : pids_) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
  }
  fifo_writers(const fifo_writers&) = delete;
  fifo_writers& operator=(const fifo_writers&) = delete;

  void start(const std::string& path, const std::string& content) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(60);
      FILE* out = std::fopen(path.c_str(), "wb");
      if (out == nullptr) _exit(1);
      std::fwrite(content.data(), 1, content.size(), out);
      _exit(std::fclose(out) == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    pids_.push_back(pid);
  }

 private:
  std::vector<pid_t> pids_;
};

}  // namespace

void expect_run(const run_case& c) {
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
