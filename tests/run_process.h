// What the end-to-end tests do differently on each platform: scratch directories, special files,
// starting a program with its standard streams in files, and the line ends of text options. One
// implementation file per platform.
#ifndef DRAVIK_TESTS_RUN_PROCESS_H
#define DRAVIK_TESTS_RUN_PROCESS_H

#include <set>
#include <string>
#include <utility>
#include <vector>

// True where symbolic links, fifos, /dev/full, closed descriptors and names with line breaks or a
// trailing dot or space exist; cases that need them run there alone.
extern const bool posix_host;

// A fresh, empty directory of its own under the system's temporary directory, open to all.
std::string make_scratch_root();

// Removes the scratch directory at `path` with everything in it, as far as it can: what cannot be
// removed is left.
void remove_scratch_root(const std::string& path);

void make_directory(const std::string& path);
// A directory that nobody but root may list or search (POSIX only), and the same opened up again.
void make_locked_directory(const std::string& path);
void unlock_directory(const std::string& path);
void make_symbolic_link(const std::string& path, const std::string& target);
void make_fifo(const std::string& path);

// Makes a chain of `depth` directories named `name` below `dir` by descriptors, since its path may
// be longer than one system call takes; puts a file "f" holding "abc" at each depth named in
// `files_at` (POSIX only). remove_deep_chain removes it again, from the bottom up.
void make_deep_chain(const std::string& dir, const std::string& name, int depth,
                     const std::set<int>& files_at = {});
void remove_deep_chain(const std::string& dir, const std::string& name, int depth);

// The full path of an existing file, as the platform spells it.
std::string absolute_path(const std::string& path);

// Where the program's standard streams go, and as whom it runs. `err_path` may equal `out_path`:
// both streams then share one file and its position, as `>out 2>&1` does.
struct process_options {
  std::string out_path;
  std::string err_path;
  // Standard output is left closed instead (POSIX only).
  bool close_out = false;
  // Standard output is `out_path` opened for reading only, so that every write to it fails.
  bool out_read_only = false;
  // Runs as user "nobody" when the tests run as root, whom permissions do not stop (POSIX only).
  bool unprivileged = false;
  // Standard error is a pseudo-terminal in raw mode, whose bytes go to `err_path` (POSIX only).
  bool err_terminal = false;
  // With `err_terminal`, standard output is that terminal too: both streams land in `err_path` in
  // the order in which they reach the screen.
  bool out_terminal = false;
  // With `err_terminal`: the terminal's width in columns, 0 for none told (as a new
  // pseudo-terminal has).
  unsigned short terminal_columns = 0;
  // Directories bound onto others (from, onto; relative to the program's directory) in a mount
  // namespace of the program's own, so that a tree can hold itself without a link (where
  // can_bind_mount() holds).
  std::vector<std::pair<std::string, std::string>> bind_mounts;
  // The most file descriptors the program may hold, 0 for the tests' own limit (POSIX only).
  unsigned long open_files_limit = 0;
  // Ended by a signal after this many seconds, 0 for never, so that a program that waits for ever
  // fails the case instead of hanging it (POSIX only).
  unsigned seconds = 0;
  // With `unprivileged`: at most this many processes and threads of its user, 0 for no limit
  // (POSIX only). The limit counts every process of the user, so the program then runs as a user
  // of its own, chosen from the test's process id, instead of "nobody".
  unsigned most_processes = 0;
};

// True where run_process can give a program a mount namespace of its own: Linux, as root, and
// where the system lets this process make one.
bool can_bind_mount();

// Runs `program` with `args` in `directory`, standard input from the null device, and returns its
// exit status. A program built for another machine is started through the build's emulator. The
// program's name in its own argument vector is not its path on every platform, so that the program
// must find its own path itself.
int run_process(const std::string& program, const std::vector<std::string>& args,
                const std::string& directory, const process_options& options);

// Replaces the calling process, a child just forked, with `program` and `args`, started as
// run_process starts it (POSIX only). Returns only when the program could not be started.
void exec_program(const std::string& program, const std::vector<std::string>& args);

// Text written through a text stream, with the platform's line ends made "\n" again. A line end
// that is not the platform's fails the current test.
std::string from_text_stream(const std::string& bytes);

// Writers that each feed `content` into a fifo once a reader opens it (POSIX only). A writer
// gives up after a minute, so a reader that never comes fails the case instead of hanging it;
// writers still waiting when the object goes are ended.
class fifo_writers {
 public:
  fifo_writers() = default;
  ~fifo_writers();
  fifo_writers(const fifo_writers&) = delete;
  fifo_writers& operator=(const fifo_writers&) = delete;

  void start(const std::string& path, const std::string& content);

 private:
  std::vector<long> ids_;
};

#endif
