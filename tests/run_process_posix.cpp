/*
 * Carries out on POSIX systems what the end-to-end tests need from the platform, mostly through
 * direct system calls. Set-up steps throw when a call fails, while removal ignores errors so that
 * cleaning up goes as far as it can. A program is run by forking: the child arranges streams,
 * directory, mounts, limits and user in a fixed order, then replaces itself through exec_program,
 * while the parent copies terminal output if there is any and waits for the exit status. Fifo
 * writers are forked children too, remembered by process id until their owner is destroyed.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "run_process.h"

namespace {

// For the calling process only. Forked children report failure through _exit instead, since an
// exception there would unwind into a second copy of the test runner.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// The words that start a program built for the tests' target: in a cross build the emulator and
// its options, written by the build, otherwise none.
const std::vector<std::string> launcher = {DRAVIK_LAUNCHER};

// Gives the calling process a mount namespace of its own, whose mounts reach no other.
bool own_mount_namespace() {
#ifdef __linux__
  // A new namespace starts with copies of the existing mounts, which may still be shared with the
  // old one. Making them all private, from the root down, keeps later bind mounts from spreading
  // back.
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
#else
  return false;
#endif
}

// Relative paths resolve against the current directory, so the caller changes directory first.
// Pairs are mounted in order, and the first failure ends the work.
bool bind_mounts(const std::vector<std::pair<std::string, std::string>>& mounts) {
  if (!own_mount_namespace()) return false;
#ifdef __linux__
  for (const auto& [from, onto] : mounts) {
    if (mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  }
#endif
  return true;
}

}  // namespace

const bool posix_host = true;

bool can_bind_mount() {
  // Tried in a child, because unshare would move the test process itself into the new namespace.
  const pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) _exit(own_mount_namespace() ? 0 : 1);
  int status = 0;
  check(waitpid(pid, &status, 0) == pid, "waitpid");
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string make_scratch_root() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X in place, so this string then holds the directory's real name.
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dravik_XXXXXX";
  check(mkdtemp(templ.data()) != nullptr, "mkdtemp");
  // Open to all, so that a run as an unprivileged user can work in it.
  check(chmod(templ.c_str(), 0755) == 0, "chmod scratch");
  return templ;
}

void remove_scratch_root(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void make_directory(const std::string& path) {
  check(mkdir(path.c_str(), 0755) == 0, "mkdir " + path);
}

void make_locked_directory(const std::string& path) {
  check(mkdir(path.c_str(), 0) == 0, "mkdir " + path);
}

void unlock_directory(const std::string& path) {
  chmod(path.c_str(), 0755);
}

void make_symbolic_link(const std::string& path, const std::string& target) {
  check(symlink(target.c_str(), path.c_str()) == 0, "symlink " + path);
}

void make_fifo(const std::string& path) {
  check(mkfifo(path.c_str(), 0644) == 0, "mkfifo " + path);
}

void make_deep_chain(const std::string& dir, const std::string& name, int depth,
                     const std::set<int>& files_at) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  check(fd >= 0, "open " + dir);
  for (int level = 1; level <= depth; ++level) {
    check(mkdirat(fd, name.c_str(), 0755) == 0, "mkdirat at depth " + std::to_string(level));
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    // The parent is closed as soon as its child has been opened, so the chain's depth is not bound
    // by the descriptor limit.
    close(fd);
    fd = next;
    check(fd >= 0, "openat at depth " + std::to_string(level));
    if (files_at.count(level) != 0) {
      const int f = openat(fd, "f", O_WRONLY | O_CREAT, 0644);
      check(f >= 0 && write(f, "abc", 3) == 3, "file at depth " + std::to_string(level));
      close(f);
    }
  }
  close(fd);
}

void remove_deep_chain(const std::string& dir, const std::string& name, int depth) {
  // fds[level] is the directory at that depth and fds[0] is `dir`, so depth + 1 descriptors are
  // open at once. With depth 2, "f" is unlinked in fds[2] and the emptied directory removed
  // through fds[1], then the same with fds[1] and fds[0].
  std::vector<int> fds = {open(dir.c_str(), O_RDONLY | O_DIRECTORY)};
  for (int level = 1; level <= depth; ++level) {
    fds.push_back(openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
  }
  for (int level = depth; level >= 1; --level) {
    unlinkat(fds[level], "f", 0);
    close(fds[level]);
    unlinkat(fds[level - 1], name.c_str(), AT_REMOVEDIR);
  }
  close(fds[0]);
}

std::string absolute_path(const std::string& path) {
  char resolved[PATH_MAX];
  check(realpath(path.c_str(), resolved) != nullptr, "realpath " + path);
  return resolved;
}

void exec_program(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(launcher.size() + 1 + args.size() + 1);
  for (const std::string& word : launcher) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // With a launcher, argv[0] is the emulator and the program is its argument; otherwise it is the
  // program itself. A name without a slash is looked up in PATH.
  execvp(argv[0], argv.data());
}

int run_process(const std::string& program, const std::vector<std::string>& args,
                const std::string& directory, const process_options& options) {
  // The terminal's far end is opened here, before the fork, so that its end of file comes when
  // the program has closed it and not before the program has opened it.
  int terminal = -1;
  int terminal_end = -1;
  if (options.err_terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    check(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0, "posix_openpt");
    terminal_end = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    termios mode;
    check(terminal_end >= 0 && tcgetattr(terminal_end, &mode) == 0, "open terminal");
    // Raw mode keeps the terminal from turning "\n" into "\r\n", so the bytes arrive as written.
    cfmakeraw(&mode);
    check(tcsetattr(terminal_end, TCSANOW, &mode) == 0, "raw terminal");
    if (options.terminal_columns > 0) {
      winsize size{};
      size.ws_row = 24;
      size.ws_col = options.terminal_columns;
      check(ioctl(terminal_end, TIOCSWINSZ, &size) == 0, "terminal width");
    }
  }

  const pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    // Streams are opened before the change of directory and of user, so relative output paths
    // start from the tests' directory and the files are opened with the tests' own rights.
    const int in = open("/dev/null", O_RDONLY);
    const int out = options.out_terminal ? dup(terminal_end)
                    : options.out_read_only
                        ? open(options.out_path.c_str(), O_RDONLY | O_CREAT, 0644)
                        : open(options.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = options.err_terminal ? dup(terminal_end)
                    : options.err_path == options.out_path
                        ? dup(out)
                        : open(options.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.err_terminal) {
      close(terminal);
      close(terminal_end);
    }
    if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
    // After chdir, as the paths are relative to that directory, and before the user changes, as
    // mounting needs root.
    if (!options.bind_mounts.empty() && !bind_mounts(options.bind_mounts)) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    if (options.close_out) close(1);
    const rlimit files = {options.open_files_limit, options.open_files_limit};
    if (options.open_files_limit != 0 && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(127);
    uid_t user = 65534;
    if (options.most_processes > 0) {
      const rlimit most = {options.most_processes, options.most_processes};
      if (setrlimit(RLIMIT_NPROC, &most) != 0) _exit(127);
      // One of 10,000 user ids that no account on a test machine holds, so that no other run
      // counts against the limit.
      user = static_cast<uid_t>(50000 + getppid() % 10000);
    }
    // Groups go first and the user last: once setuid has given up root, the other two calls would
    // be refused. When the tests do not run as root, the user stays as it is.
    if (options.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) {
      _exit(127);
    }
    // A pending alarm survives exec, so it still ends the program that takes this process's place.
    if (options.seconds > 0) alarm(options.seconds);
    exec_program(program, args);
    _exit(127);
  }
  if (options.err_terminal) {
    close(terminal_end);
    // Written as it arrives, so that a test can watch what the program shows while it runs.
    FILE* err = std::fopen(options.err_path.c_str(), "wb");
    check(err != nullptr, "open " + options.err_path);
    char buffer[4096];
    ssize_t got;
    // Linux ends the reading with an error once the program has closed its end.
    while ((got = read(terminal, buffer, sizeof buffer)) > 0) {
      std::fwrite(buffer, 1, static_cast<std::size_t>(got), err);
      std::fflush(err);
    }
    close(terminal);
    std::fclose(err);
  }
  int status = 0;
  check(waitpid(pid, &status, 0) == pid, "waitpid");
  // Death by signal is told as a shell tells it: SIGALRM, 14 on Linux, gives 142.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string from_text_stream(const std::string& bytes) {
  return bytes;
}

fifo_writers::~fifo_writers() {
  for (const long id : ids_) {
    const pid_t pid = static_cast<pid_t>(id);
    int status = 0;
    // Zero means the writer is still running; one that has finished is reaped by this same call.
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
}

void fifo_writers::start(const std::string& path, const std::string& content) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) _exit(1);
    std::fwrite(content.data(), 1, content.size(), out);
    // _exit does not flush stdio buffers, so fclose must deliver the content first, and its result
    // shows whether that worked.
    _exit(std::fclose(out) == 0 ? 0 : 1);
  }
  // A failed fork leaves here, so -1 never enters ids_, where kill would take it to mean every
  // process it may signal.
  ASSERT_GT(pid, 0);
  ids_.push_back(pid);
}
