// dravik-tree leaves the access times of what it reads as they were: on a file system that
// records every access (tmpfs mounted with strictatime), a check, a generation and an update read
// every file and change no access time; where the system refuses O_NOATIME (another user's file),
// the file is opened without it, and O_NOATIME is not tried again in the run.
//
// The seam, for the in-process case: the link wraps open (and open64), to refuse O_NOATIME as the
// system does for a file of another user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "platform.h"
#include "run_dravik.h"

namespace {

// Armed by a case: every opening with O_NOATIME fails with EPERM, and is counted.
bool refuse_noatime = false;
int noatime_tries = 0;

}  // namespace

extern "C" {
int __real_open(const char* name, int flags, ...);

int __wrap_open(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  if (refuse_noatime && (flags & O_NOATIME) != 0) {
    ++noatime_tries;
    errno = EPERM;
    return -1;
  }
  return __real_open(name, flags, mode);
}

int __wrap_open64(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  return __wrap_open(name, flags, mode);
}
}

namespace {

std::string check_line_of(const std::string& content, const std::string& path) {
  return "==>" + hex_digest(content) + " " + path + "\n";
}

// An access time long past, which any read on a strictatime mount moves to now.
const timespec long_ago = {978307200, 0};

void set_accessed(const std::string& path) {
  const timespec times[2] = {long_ago, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

time_t accessed(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_atim.tv_sec;
}

// The process takes a mount namespace of its own, and a tmpfs with strictatime on `where`; false
// where the system does not let it (not root), and the case is skipped.
bool mount_strictatime_tmpfs(const std::string& where) {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", where.c_str(), "tmpfs", MS_STRICTATIME, "size=1m") == 0;
}

TEST(tree_access_time, reads_leave_access_times_on_a_strictatime_tmpfs) {
  scratch_dir scratch;
  scratch.make_dir("m");
  const std::string mount_point = scratch.work() + "/m";
  if (!mount_strictatime_tmpfs(mount_point)) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  scratch.make_dir("m/d");
  const char* const files[] = {"m/a", "m/d/b"};
  std::string list;
  for (const char* name : files) {
    scratch.write_file(name, name);
    list += check_line_of(name, name);
  }
  scratch.write_file("m/control", "read as any reader does");
  scratch.write_file("../list", list);
  scratch.write_file("../update", check_line_of("m/a", "m/a"));
  const std::string paths[] = {mount_point + "/a", mount_point + "/d/b", mount_point + "/d",
                               mount_point};
  const struct {
    const char* name;
    std::vector<std::string> args;
  } runs[] = {
      {"check", {"-c", "../list"}},
      {"generation", {"m"}},
      {"audit", {"-c", "../list", "--audit", "m/d"}},
      {"update", {"--update=../update", "m"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    for (const std::string& path : paths) set_accessed(path);
    set_accessed(mount_point + "/control");
    run_dravik_tree(scratch, run.args);
    for (const std::string& path : paths) EXPECT_EQ(accessed(path), long_ago.tv_sec) << path;
    // The mount does record accesses: a plain reading moves the time.
    EXPECT_EQ(scratch.read_file("m/control"), "read as any reader does");
    EXPECT_NE(accessed(mount_point + "/control"), long_ago.tv_sec);
  }
  umount2(mount_point.c_str(), MNT_DETACH);
}

// Files of root read by another user: O_NOATIME is refused, and the files open without it.
TEST(tree_access_time, another_users_files_open_without_it) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run as another user";
  }
  scratch_dir scratch;
  std::string list;
  for (const char* name : {"a", "b", "c"}) {
    scratch.write_file(name, name);
    list += check_line_of(name, name);
  }
  scratch.write_file("list", list);
  for (const char* jobs : {"1", "3"}) {
    const run_result run = run_dravik_tree(scratch, {"-j", jobs, "-c", "list"}, "", true);
    EXPECT_EQ(run.out, "OK: a\nOK: b\nOK: c\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// After the first refusal no opening of the run asks for O_NOATIME again.
TEST(tree_access_time, a_refusal_is_not_tried_again) {
  scratch_dir scratch;
  scratch.write_file("a", "a");
  platform::keep_access_times();
  refuse_noatime = true;
  for (int i = 0; i < 3; ++i) {
    platform::raw_input file;
    ASSERT_TRUE(platform::open_raw_input(scratch.work() + "/a", file));
    platform::close_raw_input(file);
  }
  refuse_noatime = false;
  EXPECT_EQ(noatime_tries, 1);
}

}  // namespace
