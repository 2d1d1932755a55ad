// The atomic rewrite of a check file (platform::replace_file) and what an update leaves beside it:
// the new file without a name until it is complete where the system makes such files, otherwise
// under a short name that the signals ending the process remove; the old file's mode, writes cut
// short, the flush of the directory after the rename, names up to the system's limit; and the
// leftover of a killed update, never recorded by the next one.
//
// The seam: the link wraps openat (and openat64), to refuse unnamed files as file systems and
// kernels without them do; linkat, to refuse to name one as older kernels do for ordinary users;
// write, to cut the writes of the new file short, note what its directory holds meanwhile, or
// raise a signal; fsync, to note when a directory is flushed; renameat, to raise a signal just
// before the rename. Runs that end by a signal happen in a child process of their own.
#include "replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "expected_output.h"
#include "platform.h"
#include "run_dravik.h"

namespace {

// Armed by each case, cleared by the fixture.
// Openings of an unnamed file fail with this error.
int unnamed_refusal = 0;
// linkat refuses to name an unnamed file by its descriptor (AT_EMPTY_PATH), or through /proc.
bool by_descriptor_refused = false;
bool through_proc_refused = false;
// Writes to files other than the standard streams write this many bytes at most (0: all).
std::size_t most_written = 0;
// Raised at such a write, as soon as a file is given a name (made with one, or linked), or just
// before a rename.
int signal_at_write = 0;
int signal_at_naming = 0;
int signal_at_rename = 0;
// The directory whose names each such write notes, and the file of it whose inode each flush of
// a directory notes.
std::string watched_directory;
std::string watched_file;

// What the writes and flushes found.
struct seen {
  // The names of the watched directory at the last write of a file, and that file's link count.
  std::vector<std::string> names_while_written;
  nlink_t links_while_written = 1;
  // For each directory flushed: its inode, and the watched file's inode at that moment.
  std::vector<std::pair<ino_t, ino_t>> directories_flushed;
};
seen found;

mode_t mode_argument(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(arguments, int))
             : 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

extern "C" {
int __real_openat(int at, const char* name, int flags, ...);
int __real_openat64(int at, const char* name, int flags, ...);
int __real_linkat(int from_at, const char* from, int to_at, const char* to, int flags);
ssize_t __real_write(int fd, const void* data, std::size_t size);
int __real_fsync(int fd);
int __real_renameat(int from_at, const char* from, int to_at, const char* to);

// What both wraps of openat do around the real call `open`.
int wrapped_openat(int (*open)(int, const char*, int, ...), int at, const char* name, int flags,
                   mode_t mode) {
  if (unnamed_refusal != 0 && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = unnamed_refusal;
    return -1;
  }
  const int fd = open(at, name, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0 && signal_at_naming != 0) raise(signal_at_naming);
  return fd;
}

int __wrap_openat(int at, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return wrapped_openat(__real_openat, at, name, flags, mode);
}

// Large-file builds of the C library call openat64 for openat.
int __wrap_openat64(int at, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return wrapped_openat(__real_openat64, at, name, flags, mode);
}

int __wrap_linkat(int from_at, const char* from, int to_at, const char* to, int flags) {
  const bool by_descriptor = (flags & AT_EMPTY_PATH) != 0;
  if ((by_descriptor && by_descriptor_refused) ||
      (!by_descriptor && through_proc_refused && std::strncmp(from, "/proc/", 6) == 0)) {
    errno = ENOENT;
    return -1;
  }
  const int linked = __real_linkat(from_at, from, to_at, to, flags);
  if (linked == 0 && signal_at_naming != 0) raise(signal_at_naming);
  return linked;
}

ssize_t __wrap_write(int fd, const void* data, std::size_t size) {
  if (fd <= STDERR_FILENO) return __real_write(fd, data, size);
  if (signal_at_write != 0) raise(signal_at_write);
  if (!watched_directory.empty()) {
    found.names_while_written = names_in(watched_directory);
    struct stat st;
    found.links_while_written = fstat(fd, &st) == 0 ? st.st_nlink : 1;
  }
  return __real_write(fd, data, most_written != 0 ? std::min(size, most_written) : size);
}

int __wrap_fsync(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    found.directories_flushed.emplace_back(st.st_ino, inode_of(watched_file));
  }
  return __real_fsync(fd);
}

int __wrap_renameat(int from_at, const char* from, int to_at, const char* to) {
  if (signal_at_rename != 0) raise(signal_at_rename);
  return __real_renameat(from_at, from, to_at, to);
}
}

namespace {

// --- The ways the new file is made ---

struct way_case {
  const char* name;
  int unnamed_refusal;
  bool by_descriptor_refused;
  bool through_proc_refused;
  // The new file has no name while it is written.
  bool unnamed;
};

void PrintTo(const way_case& c, std::ostream* os) {
  *os << c.name;
}

// The check file's name: as long as a name may be, so that no name made of it fits beside it.
const std::string list_name(255, 'L');
const std::string old_content = line(h_a, "d/a");

// Many lines, so that writes cut to 50 bytes take many steps.
std::string new_content() {
  std::string content;
  for (int i = 0; i < 60; ++i) content += line(h_abc, "d/file" + std::to_string(i));
  return content;
}

class replace_file_way : public ::testing::TestWithParam<way_case> {
 protected:
  void SetUp() override {
    scratch.make_dir("lists");
    scratch.write_file("lists/" + list_name, old_content);
    const way_case& c = GetParam();
    if (c.unnamed && !makes_unnamed_files()) {
      GTEST_SKIP() << "the file system of " << dir() << " makes no unnamed files";
    }
    unnamed_refusal = c.unnamed_refusal;
    by_descriptor_refused = c.by_descriptor_refused;
    through_proc_refused = c.through_proc_refused;
    watched_directory = dir();
    watched_file = list();
  }

  void TearDown() override {
    unnamed_refusal = 0;
    by_descriptor_refused = through_proc_refused = false;
    most_written = 0;
    signal_at_write = signal_at_naming = signal_at_rename = 0;
    watched_directory.clear();
    watched_file.clear();
    found = seen{};
  }

  bool makes_unnamed_files() const {
    const int fd = __real_openat(AT_FDCWD, dir().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }

  std::string dir() const { return scratch.work() + "/lists"; }
  std::string list() const { return dir() + "/" + list_name; }
  std::string list_content() const { return read_whole_file(list()); }

  // What the directory holds while the new file is written: the check file alone, or with the
  // new file's short name beside it.
  void expect_names_while_written() const {
    const std::vector<std::string>& names = found.names_while_written;
    if (GetParam().unnamed) {
      EXPECT_EQ(names, std::vector<std::string>{list_name});
      EXPECT_EQ(found.links_while_written, 0U);
      return;
    }
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(names[0].rfind(".dravik-tree.new-", 0), 0U) << names[0];
    EXPECT_EQ(names[0].size(), 23U);
    EXPECT_EQ(names[1], list_name);
  }

  // `replace_file` run in a child process after `arm`; its exit status, or 128 and the signal
  // that ended it.
  int replace_in_child(const std::function<void()>& arm) const {
    const pid_t child = fork();
    if (child == 0) {
      arm();
      _exit(platform::replace_file(list(), new_content()).empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  scratch_dir scratch;
};

TEST_P(replace_file_way, replaces_the_contents_and_leaves_nothing_beside) {
  EXPECT_EQ(platform::replace_file(list(), new_content()), "");
  EXPECT_EQ(list_content(), new_content());
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{list_name});
  expect_names_while_written();
  // The handlers set for the new file are gone with it.
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    sigaction(number, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << number;
  }
}

// The writes of a full disk or a signal may store less than asked: the rest follows.
TEST_P(replace_file_way, writes_on_after_a_short_write) {
  most_written = 50;
  EXPECT_EQ(platform::replace_file(list(), new_content()), "");
  EXPECT_EQ(list_content(), new_content());
}

// Modes that the umask would not give a new file.
TEST_P(replace_file_way, keeps_the_mode) {
  struct mode_case {
    mode_t mode;
    mode_t umask;
  };
  for (const mode_case m : {mode_case{0644, 077}, mode_case{0640, 022}, mode_case{0604, 022},
                            mode_case{0666, 022}, mode_case{0400, 022}}) {
    ASSERT_EQ(chmod(list().c_str(), m.mode), 0);
    const mode_t previous = umask(m.umask);
    const std::string failure = platform::replace_file(list(), new_content());
    umask(previous);
    EXPECT_EQ(failure, "");
    struct stat st;
    ASSERT_EQ(stat(list().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, m.mode) << std::oct << m.mode;
  }
}

// The rename is durable only once its directory is flushed, after it.
TEST_P(replace_file_way, flushes_the_directory_after_the_rename) {
  EXPECT_EQ(platform::replace_file(list(), new_content()), "");
  const ino_t renamed = inode_of(list());
  EXPECT_EQ(found.directories_flushed,
            (std::vector<std::pair<ino_t, ino_t>>{{inode_of(dir()), renamed}}));
}

// A signal that ends the process leaves the old file or the new one, and nothing beside it: while
// the new file is written, the old one as it was; once the new file has its name, the old one
// where it is made with its name (the signal removes it), the new one where it is linked (the
// signal waits for the rename); at the rename, the new one (it waits). Either way the process
// ends with the signal's status.
TEST_P(replace_file_way, a_signal_leaves_the_old_or_the_new_file_and_nothing_beside) {
  struct moment_case {
    const char* name;
    int* signal;
    bool renamed;
  };
  const bool unnamed = GetParam().unnamed;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const moment_case m : {moment_case{"while written", &signal_at_write, false},
                                moment_case{"once named", &signal_at_naming, unnamed},
                                moment_case{"at the rename", &signal_at_rename, true}}) {
      scratch.write_file("lists/" + list_name, old_content);
      const std::string when = std::string(strsignal(number)) + " " + m.name;
      EXPECT_EQ(replace_in_child([&] { *m.signal = number; }), 128 + number) << when;
      EXPECT_EQ(list_content(), m.renamed ? new_content() : old_content) << when;
      EXPECT_EQ(names_in(dir()), std::vector<std::string>{list_name}) << when;
    }
  }
}

// As under nohup: the update goes on.
TEST_P(replace_file_way, an_ignored_signal_stays_ignored) {
  EXPECT_EQ(replace_in_child([] {
              signal(SIGHUP, SIG_IGN);
              signal_at_write = signal_at_naming = signal_at_rename = SIGHUP;
            }),
            0);
  EXPECT_EQ(list_content(), new_content());
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{list_name});
}

INSTANTIATE_TEST_SUITE_P(
    ways, replace_file_way,
    ::testing::Values(
        way_case{"unnamed_and_named_by_its_descriptor", 0, false, false, true},
        // Linux before 6.10 lets only a process that may read any file do so.
        way_case{"unnamed_and_named_through_proc", 0, true, false, true},
        way_case{"named_where_the_file_system_makes_no_unnamed_files", EOPNOTSUPP, false, false,
                 false},
        // Kernels before 3.11 take O_TMPFILE for O_DIRECTORY.
        way_case{"named_where_the_kernel_takes_them_for_directories", EISDIR, false, false, false},
        way_case{"named_where_the_kernel_knows_no_unnamed_files", EINVAL, false, false, false},
        // No /proc and an older kernel: the unnamed file is dropped and the contents written
        // again.
        way_case{"named_where_an_unnamed_file_cannot_be_named", 0, true, true, false}),
    [](const ::testing::TestParamInfo<way_case>& info) { return std::string(info.param.name); });

// --- Updates ---

// A check file with a name of 245 to 255 bytes, whose name and a suffix pass the system's limit.
TEST(replace_file_update, takes_a_check_file_name_of_any_length) {
  for (const std::size_t length : {244, 245, 255}) {
    scratch_dir scratch;
    scratch.make_dir("d");
    scratch.write_file("d/a", "a");
    const std::string list(length, 'L');
    scratch.write_file(list, line(h_a, "d/a"));
    scratch.write_file("d/b", "abc");
    const run_result r = run_dravik_tree(scratch, {"--update=" + list, "d"});
    EXPECT_EQ(r.err, "NEW: d/b\n") << length;
    EXPECT_EQ(r.status, 0) << length;
    EXPECT_EQ(scratch.read_file(list), line(h_a, "d/a") + line(h_abc, "d/b")) << length;
    EXPECT_EQ(names_in(scratch.work()), (std::vector<std::string>{list, "d"})) << length;
  }
}

// A directory that may be written and searched but not read (a drop box) still takes the new
// file; run by an ordinary user, whom its mode stops, which also names the unnamed file as such.
TEST(replace_file_update, takes_a_directory_that_cannot_be_read) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("lists");
  scratch.write_file("d/a", "a");
  scratch.write_file("d/b", "abc");
  scratch.write_file("lists/list", line(h_a, "d/a"));
  ASSERT_EQ(chmod((scratch.work() + "/lists").c_str(), 0333), 0);
  const run_result r = run_dravik_tree(scratch, {"--update=lists/list", "d"}, "", true);
  ASSERT_EQ(chmod((scratch.work() + "/lists").c_str(), 0755), 0);
  EXPECT_EQ(r.err, "NEW: d/b\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(scratch.read_file("lists/list"), line(h_a, "d/a") + line(h_abc, "d/b"));
  EXPECT_EQ(names_in(scratch.work() + "/lists"), std::vector<std::string>{"list"});
}

// What a killed update left beside its check file, under this version's name or an older one's,
// is no file of the tree. A name of that form elsewhere, or made of another file's name, is.
TEST(replace_file_update, a_killed_updates_leftover_is_never_recorded) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.make_dir("t/sub");
  scratch.write_file("t/a", "a");
  scratch.write_file("t/list", line(h_a, "t/a"));
  for (const char* leftover : {"t/.dravik-tree.new-Ab3dE9", "t/list.new-Xy7Zq1"}) {
    scratch.write_file(leftover, "part of a check file");
  }
  const std::vector<std::string> recorded = {
      "t/other.new-Xy7Zq1", "t/list.new-Xy7Zq",      "t/list.new-Xy7Zq1x",
      "t/list.new-Xy-Zq1",  "t/sub/list.new-Xy7Zq1", "t/sub/.dravik-tree.new-Ab3dE9"};
  for (const std::string& file : recorded) scratch.write_file(file, "abc");
  std::vector<std::string> sorted = recorded;
  std::sort(sorted.begin(), sorted.end());
  std::string err;
  // The leftovers' names come first, t/a before the others.
  std::string lines = line(h_a, "t/a");
  for (const std::string& file : sorted) {
    err += "NEW: " + file + "\n";
    lines += line(h_abc, file);
  }
  for (const char* list : {"t/list", "./t/list"}) {
    scratch.write_file("t/list", line(h_a, "t/a"));
    const run_result r = run_dravik_tree(scratch, {std::string("--update=") + list, "t"});
    EXPECT_EQ(r.err, err) << list;
    EXPECT_EQ(r.status, 0) << list;
    EXPECT_EQ(scratch.read_file("t/list"), lines) << list;
  }
}

}  // namespace
