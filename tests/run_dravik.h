// Runs the built dravik, or dravik-tree, in a fresh temporary directory and captures what it
// prints.
#ifndef DRAVIK_TESTS_RUN_DRAVIK_H
#define DRAVIK_TESTS_RUN_DRAVIK_H

#include <string>
#include <vector>

struct run_result {
  std::string out;
  std::string err;
  int status = -1;
};

// A scratch directory, removed with everything in it when the object goes.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return root_; }
  std::string work() const { return root_ + "/work"; }

  void write_file(const std::string& relative, const std::string& content) const;
  void make_dir(const std::string& relative) const;
  void make_link(const std::string& relative, const std::string& target) const;
  void make_fifo(const std::string& relative) const;
  // A directory that nobody but root may list or search.
  void make_locked_dir(const std::string& relative) const;
  std::string read_file(const std::string& relative) const;

 private:
  std::string root_;
  // Opened up again before the tree is removed.
  mutable std::vector<std::string> locked_;
};

// Given as `stdout_path`, runs dravik with its standard output closed.
extern const std::string closed_stdout;

// Runs dravik with `args` in `dir.work()`. Standard output goes to `stdout_path` when one is given
// (for example /dev/full), otherwise it is captured. `unprivileged` runs it as user "nobody" when
// the tests run as root, whom permissions do not stop.
run_result run_dravik(const scratch_dir& dir, const std::vector<std::string>& args,
                      const std::string& stdout_path = "", bool unprivileged = false);

// The same for dravik-tree.
run_result run_dravik_tree(const scratch_dir& dir, const std::vector<std::string>& args,
                           const std::string& stdout_path = "", bool unprivileged = false);

// The same for any program: `program` is its path.
run_result run_program(const std::string& program, const scratch_dir& dir,
                       const std::vector<std::string>& args, const std::string& stdout_path = "",
                       bool unprivileged = false);

// Whether /bin/sh starts as run_program starts programs: not where they go through the emulator
// of a build for another machine, which the host's shell is not. Tests that need a shell's
// redirections skip there.
bool shell_starts(const scratch_dir& dir);

// The bytes of the file at `path`, unchanged; empty when there is none.
std::string read_whole_file(const std::string& path);

// The absolute path of the built dravik, as the program reports its own path.
std::string dravik_path();

// The absolute path of the built dravik-tree.
std::string dravik_tree_path();

// The usage text as dravik prints it.
std::string usage_text();

// The digest of `content` in upper-case hex.
std::string hex_digest(const std::string& content);

#endif
