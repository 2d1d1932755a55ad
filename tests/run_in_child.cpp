/*
 * Forks, points the child's standard streams at files, calls the given main function there and
 * collects its output and status in the parent. Changes that the call makes to memory stay in the
 * child.
 */
#include "run_in_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tree_run.h"

run_result run_in_child(const scratch_dir& scratch, int (*main_function)(int, char**),
                        std::vector<std::string> args, const std::function<void()>& arm) {
  const std::string out = scratch.path() + "/out";
  const std::string err = scratch.path() + "/err";
  // Text still buffered at the fork would be copied into the child and could be written twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0 || err_fd < 0 || dup2(out_fd, STDOUT_FILENO) < 0 ||
        dup2(err_fd, STDERR_FILENO) < 0 || chdir(scratch.work().c_str()) != 0) {
      // Status 99 reports that the setup failed before the main function ran.
      _exit(99);
    }
    close(out_fd);
    close(err_fd);
    // Armed last, so the seams do not disturb the redirection above.
    arm();
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = main_function(static_cast<int>(args.size()), argv.data());
    // _exit does not flush stdio buffers, so this must come first.
    std::fflush(stdout);
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  run_result result;
  result.out = read_whole_file(out);
  result.err = read_whole_file(err);
  // Death by signal 11 gives 139.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

run_result run_tree_in_child(const scratch_dir& scratch, const std::vector<std::string>& args,
                             const std::function<void()>& arm) {
  std::vector<std::string> argv = {"dravik-tree"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_in_child(scratch, run_tree, argv, arm);
}
