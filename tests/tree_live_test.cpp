// dravik-tree on a tree that changes while it is walked, and under faults of the system, checked
// in-process. The seam: the link wraps openat (and openat64), open (and open64), fdopendir, opendir
// and readdir (and readdir64), so that a test can change the tree at the very moment between the
// listing of a name and its opening, see that a name is never opened, hold the workers with their
// files open and count what each holds, or make a call fail as an exhausted system would. Each run
// happens in a child process of its own, with its standard streams in files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expected_output.h"
#include "run.h"
#include "run_dravik.h"
#include "run_in_child.h"
#include "run_process.h"
#include "tree_run.h"

namespace {

// Armed in the child: runs once, just before the first openat of a name equal to `hooked_name`
// whose flags include O_DIRECTORY exactly when `hooked_directory`.
std::string hooked_name;
bool hooked_directory = false;
std::function<void()> hook;
// Set with the hook; the one thread that clears it runs the hook, so that the walk's thread and the
// workers, which all open names, never touch the hook at once.
std::atomic<bool> hook_armed{false};

void arm(std::function<void()> once) {
  hook = std::move(once);
  hook_armed = true;
}

// Armed in the child: how often a file (no directory) named `watched_name` has been opened, by any
// call wrapped here.
std::string watched_name;
std::atomic<int> watched_opens{0};

int note_open(const char* name, int flags, int fd) {
  if (fd >= 0 && !watched_name.empty() && watched_name == name && (flags & O_DIRECTORY) == 0) {
    ++watched_opens;
  }
  return fd;
}

// Waits up to five seconds for `opens` opens of the watched file; false if they did not come.
bool wait_for_watched_opens(int opens) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (watched_opens < opens && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return watched_opens >= opens;
}

// Armed in the child: any open of one of these names, by any call wrapped here and with any flags,
// says so on standard error and ends the child at once with status 97, before an open that would
// wait for a FIFO's writer.
std::vector<std::string> unopenable_names;

void refuse_if_unopenable(const char* name) {
  if (std::find(unopenable_names.begin(), unopenable_names.end(), name) != unopenable_names.end()) {
    const std::string said = std::string("opened ") + name + "\n";
    if (write(STDERR_FILENO, said.data(), said.size()) < 0) {
      std::abort();
    }
    _exit(97);
  }
}

// Armed in the child: the calls fail with this error instead (0: they do not).
int fdopendir_error = 0;
int opendir_error = 0;
int openat_error = 0;
int readdir_error = 0;

pid_t this_thread_id() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

// Armed in the child: the descriptors that openat returned and are still open, each with the
// thread that opened it (a worker's are in a table of its own, where the numbers of other threads'
// come again), and the most at once: in all, which the child leaves in the file "peak" beside the
// work directory, and on the thread that walks (the child's first), left in "walk_peak".
bool counting = false;
std::mutex counted_lock;
std::set<std::pair<pid_t, int>> counted;
std::size_t most_counted = 0;
std::size_t most_counted_on_the_walk = 0;

int count_open(int fd) {
  if (counting && fd >= 0) {
    const pid_t thread = this_thread_id();
    const std::lock_guard<std::mutex> lock(counted_lock);
    counted.insert({thread, fd});
    most_counted = std::max(most_counted, counted.size());
    if (thread == getpid()) {
      const auto walk_count = static_cast<std::size_t>(std::count_if(
          counted.begin(), counted.end(), [](const auto& c) { return c.first == getpid(); }));
      most_counted_on_the_walk = std::max(most_counted_on_the_walk, walk_count);
    }
  }
  return fd;
}

// The descriptors in the table of the thread `task` besides the standard streams, leaving out the
// listing's own when the thread is this one; -1 when it cannot be listed.
long descriptors_of_thread(pid_t task) {
  const std::string fds = "/proc/self/task/" + std::to_string(task) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return -1;
  const int own = task == this_thread_id() ? dirfd(listing) : -1;
  long count = 0;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd > STDERR_FILENO && fd != own) ++count;
  }
  closedir(listing);
  return count;
}

// Armed in the child: each of the first `held_wanted` threads to open a file (no directory) named
// `held_name` waits, once the file is open, until that many hold one at once. The last to come
// first writes into the file "tables" beside the work directory a line for each, the descriptors
// in its thread's table besides the standard streams. A thread waits a minute at most, so that a
// fault fails the case rather than hangs it; "tables" then tells how many came.
std::string held_name;
std::size_t held_wanted = 0;
std::mutex held_lock;
std::condition_variable held_all;
std::vector<pid_t> holding;
bool held_over = false;

void write_tables(const std::string& text) {
  std::FILE* tables = std::fopen("../tables", "w");
  if (tables != nullptr) {
    std::fputs(text.c_str(), tables);
    std::fclose(tables);
  }
}

void hold_if_wanted(const char* name, int flags, int fd) {
  if (held_wanted == 0 || fd < 0 || (flags & O_DIRECTORY) != 0 || held_name != name) return;
  std::unique_lock<std::mutex> lock(held_lock);
  if (held_over) return;
  holding.push_back(this_thread_id());
  if (holding.size() == held_wanted) {
    std::string text;
    for (const pid_t thread : holding) text += std::to_string(descriptors_of_thread(thread)) + "\n";
    write_tables(text);
  } else if (held_all.wait_for(lock, std::chrono::minutes(1), [] { return held_over; })) {
    return;
  } else {
    write_tables("only " + std::to_string(holding.size()) + " came\n");
  }
  held_over = true;
  held_all.notify_all();
}

void run_hook(const char* name, int flags) {
  if (hook_armed && hooked_name == name && ((flags & O_DIRECTORY) != 0) == hooked_directory &&
      hook_armed.exchange(false)) {
    const std::function<void()> once = std::move(hook);
    hook = nullptr;
    once();
  }
}

mode_t mode_argument(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// The hook, then the armed failure or the real call.
int hooked_open(int (*real)(int, const char*, int, ...), int at, const char* name, int flags,
                mode_t mode) {
  refuse_if_unopenable(name);
  run_hook(name, flags);
  if (openat_error != 0) {
    errno = openat_error;
    return -1;
  }
  const int fd = note_open(name, flags, count_open(real(at, name, flags, mode)));
  hold_if_wanted(name, flags, fd);
  return fd;
}

}  // namespace

extern "C" {
int __real_openat(int at, const char* name, int flags, ...);
int __real_openat64(int at, const char* name, int flags, ...);
DIR* __real_fdopendir(int fd);
DIR* __real_opendir(const char* name);
int __real_open(const char* name, int flags, ...);
int __real_open64(const char* name, int flags, ...);
dirent* __real_readdir(DIR* dir);
dirent64* __real_readdir64(DIR* dir);
int __real_close(int fd);

int __wrap_close(int fd) {
  if (counting) {
    const pid_t thread = this_thread_id();
    const std::lock_guard<std::mutex> lock(counted_lock);
    counted.erase({thread, fd});
  }
  return __real_close(fd);
}

int __wrap_openat(int at, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return hooked_open(__real_openat, at, name, flags, mode);
}

// Large-file builds of the C library call openat64 for openat.
int __wrap_openat64(int at, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return hooked_open(__real_openat64, at, name, flags, mode);
}

int __wrap_open(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  refuse_if_unopenable(name);
  return note_open(name, flags, __real_open(name, flags, mode));
}

int __wrap_open64(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  refuse_if_unopenable(name);
  return note_open(name, flags, __real_open64(name, flags, mode));
}

DIR* __wrap_fdopendir(int fd) {
  if (fdopendir_error != 0) {
    errno = fdopendir_error;
    return nullptr;
  }
  return __real_fdopendir(fd);
}

DIR* __wrap_opendir(const char* name) {
  if (opendir_error != 0) {
    errno = opendir_error;
    return nullptr;
  }
  return __real_opendir(name);
}

dirent* __wrap_readdir(DIR* dir) {
  if (readdir_error != 0) {
    errno = readdir_error;
    return nullptr;
  }
  return __real_readdir(dir);
}

// Large-file builds of the C library call readdir64 for readdir.
dirent64* __wrap_readdir64(DIR* dir) {
  if (readdir_error != 0) {
    errno = readdir_error;
    return nullptr;
  }
  return __real_readdir64(dir);
}
}

namespace {

// dravik-tree, then the most descriptors open at once into "peak" beside the work directory, and
// the most on the walk's thread into "walk_peak".
int counted_tree(int argc, char** argv) {
  const int status = run_tree(argc, argv);
  for (const auto& [name, most] : {std::pair<const char*, std::size_t>{"../peak", most_counted},
                                   {"../walk_peak", most_counted_on_the_walk}}) {
    std::FILE* peak = std::fopen(name, "w");
    if (peak != nullptr) {
      std::fprintf(peak, "%zu", most);
      std::fclose(peak);
    }
  }
  return status;
}

void must(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::abort();
  }
}

// A change made to the tree at the moment a name is opened after it was listed.
struct swap_case {
  const char* name;
  // The name whose opening is hooked, and whether it is opened as a directory.
  const char* hooked;
  bool directory;
  // What the hook does, in the work directory.
  std::function<void(const std::string& work)> swap;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  // What the case adds to the live tree, in the work directory.
  std::function<void(const std::string& work)> grow = nullptr;
};

void PrintTo(const swap_case& c, std::ostream* os) {
  *os << c.name;
}

const std::string outside_content = "outside";

// r holds f1 ("hi"), f2 ("x") and a/zz/file ("abc"); beside r, outside the tree, "outside" (a
// file) and o/zz/ESCAPED, o/f1 and o/zz/file.
void make_live_tree(const scratch_dir& scratch) {
  for (const char* d : {"r", "r/a", "r/a/zz", "o", "o/zz"}) scratch.make_dir(d);
  scratch.write_file("r/f1", "hi");
  scratch.write_file("r/f2", "x");
  scratch.write_file("r/a/zz/file", "abc");
  scratch.write_file("outside", outside_content);
  scratch.write_file("o/zz/ESCAPED", "escaped");
  scratch.write_file("o/zz/file", "escaped");
  scratch.write_file("o/f1", "escaped");
}

void replace_with_link(const std::string& path, const std::string& target) {
  must(std::remove(path.c_str()) == 0, "remove");
  must(symlink(target.c_str(), path.c_str()) == 0, "symlink");
}

const std::string f2_line = line(hex_digest("x"), "r/f2");
const std::string zz_line = line(h_abc, "r/a/zz/file");
const std::string f1_line = line(hex_digest("hi"), "r/f1");

// r/a/b and 20 directories x1, x2, ... below it: at the bottom the walk holds none of r, a and b.
void make_b_20_deep(const std::string& work) {
  std::string dir = work + "/r/a/b";
  must(mkdir(dir.c_str(), 0755) == 0, "mkdir");
  for (int level = 1; level <= 20; ++level) {
    dir += "/x" + std::to_string(level);
    must(mkdir(dir.c_str(), 0755) == 0, "mkdir");
  }
}

class swapped : public ::testing::TestWithParam<swap_case> {};

TEST_P(swapped, what_was_listed_is_opened_or_reported) {
  const swap_case& c = GetParam();
  scratch_dir scratch;
  make_live_tree(scratch);
  const std::string work = scratch.work();
  if (c.grow) c.grow(work);
  const run_result r = run_tree_in_child(scratch, c.args, [&] {
    hooked_name = c.hooked;
    hooked_directory = c.directory;
    arm([&] { c.swap(work); });
  });
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    live, swapped,
    ::testing::Values(
        // Opened as it was listed, the FIFO would wait for a writer for ever.
        swap_case{"file_replaced_by_a_fifo_is_passed_over",
                  "f1",
                  false,
                  [](const std::string& w) {
                    must(std::remove((w + "/r/f1").c_str()) == 0, "remove");
                    must(mkfifo((w + "/r/f1").c_str(), 0644) == 0, "mkfifo");
                  },
                  {"-j1", "r"},
                  zz_line + f2_line,
                  "",
                  0},
        swap_case{"file_replaced_by_a_link_to_a_device_is_a_link_not_followed",
                  "f1",
                  false,
                  [](const std::string& w) { replace_with_link(w + "/r/f1", "/dev/zero"); },
                  {"-j1", "r"},
                  zz_line + f2_line,
                  "",
                  0},
        swap_case{"file_replaced_by_a_link_out_of_the_tree_is_a_link_not_followed",
                  "f1",
                  false,
                  [](const std::string& w) { replace_with_link(w + "/r/f1", w + "/outside"); },
                  {"-j1", "r"},
                  zz_line + f2_line,
                  "",
                  0},
        // Followed, the link leads to a device, which is never read.
        swap_case{"followed_link_to_a_device_is_passed_over",
                  "f1",
                  false,
                  [](const std::string& w) { replace_with_link(w + "/r/f1", "/dev/zero"); },
                  {"-j1", "-L", "r"},
                  zz_line + f2_line,
                  "",
                  0},
        swap_case{"file_replaced_by_a_directory_is_passed_over",
                  "f1",
                  false,
                  [](const std::string& w) {
                    must(std::remove((w + "/r/f1").c_str()) == 0, "remove");
                    must(mkdir((w + "/r/f1").c_str(), 0755) == 0, "mkdir");
                  },
                  {"-j1", "r"},
                  zz_line + f2_line,
                  "",
                  0},
        swap_case{
            "file_that_vanished_cannot_be_opened",
            "f1",
            false,
            [](const std::string& w) { must(std::remove((w + "/r/f1").c_str()) == 0, "remove"); },
            {"-j1", "r"},
            zz_line + line(zeros, "r/f1") + f2_line,
            "Can't open r/f1\n" + tree_warning("1 file or directory could not be opened or read"),
            2},
        swap_case{
            "directory_replaced_by_a_link_out_of_the_tree_is_not_entered",
            "a",
            true,
            [](const std::string& w) {
              must(std::rename((w + "/r/a").c_str(), (w + "/a.old").c_str()) == 0, "rename");
              must(symlink((w + "/o").c_str(), (w + "/r/a").c_str()) == 0, "symlink");
            },
            {"-j1", "r"},
            f1_line + f2_line,
            "Can't open r/a\n" + tree_warning("1 file or directory could not be opened or read"),
            2},
        // The same name, another directory: not the one listed.
        swap_case{
            "directory_replaced_by_another_is_not_entered",
            "a",
            true,
            [](const std::string& w) {
              must(std::rename((w + "/r/a").c_str(), (w + "/a.old").c_str()) == 0, "rename");
              must(std::rename((w + "/o").c_str(), (w + "/r/a").c_str()) == 0, "rename");
            },
            {"-j1", "r"},
            f1_line + f2_line,
            "Can't open r/a\n" + tree_warning("1 file or directory could not be opened or read"),
            2},
        // The link leads back to the very directory listed, moved: opened through the link, the
        // directory would pass its check.
        swap_case{
            "directory_replaced_by_a_link_to_itself_is_not_entered",
            "a",
            true,
            [](const std::string& w) {
              must(std::rename((w + "/r/a").c_str(), (w + "/r/a.moved").c_str()) == 0, "rename");
              must(symlink("a.moved", (w + "/r/a").c_str()) == 0, "symlink");
            },
            {"-j1", "r"},
            f1_line + f2_line,
            "Can't open r/a\n" + tree_warning("1 file or directory could not be opened or read"),
            2},
        // At the bottom of r/a/b, 23 directories deep, the walk holds none of the top ones. There a
        // is replaced by a new directory, zz moved into the new one and b out of a: coming back,
        // the walk cannot reach a by ".." from b, and opens it again by its name, to find another
        // directory there. zz, though the directory listed, is not entered through it.
        swap_case{
            "directory_opened_again_by_its_name_is_checked",
            "x20",
            true,
            [](const std::string& w) {
              must(std::rename((w + "/r/a").c_str(), (w + "/r/a.old").c_str()) == 0, "rename");
              must(mkdir((w + "/r/a").c_str(), 0755) == 0, "mkdir");
              must(std::rename((w + "/r/a.old/zz").c_str(), (w + "/r/a/zz").c_str()) == 0,
                   "rename");
              must(std::rename((w + "/r/a.old/b").c_str(), (w + "/r/b").c_str()) == 0, "rename");
            },
            {"-j1", "r"},
            f1_line + f2_line,
            "Can't open r/a/zz\n" + tree_warning("1 file or directory could not be opened or read"),
            2,
            make_b_20_deep},
        // As above, but zz and b are moved together into a new directory n, and a stays: ".."
        // from b leads to n, where zz is, and the walk is to take n for a no more than another
        // directory opened by a's name. a, opened again, holds no zz.
        swap_case{
            "directory_reached_by_dot_dot_is_checked",
            "x20",
            true,
            [](const std::string& w) {
              must(mkdir((w + "/r/n").c_str(), 0755) == 0, "mkdir");
              must(std::rename((w + "/r/a/zz").c_str(), (w + "/r/n/zz").c_str()) == 0, "rename");
              must(std::rename((w + "/r/a/b").c_str(), (w + "/r/n/b").c_str()) == 0, "rename");
            },
            {"-j1", "r"},
            f1_line + f2_line,
            "Can't open r/a/zz\n" + tree_warning("1 file or directory could not be opened or read"),
            2,
            make_b_20_deep},
        // While the walk opens a/zz, a is swapped for a link out of the tree: what lies below zz
        // is still read from inside the tree, or not at all.
        swap_case{"ancestor_replaced_by_a_link_out_of_the_tree_is_not_followed",
                  "zz",
                  true,
                  [](const std::string& w) {
                    must(std::rename((w + "/r/a").c_str(), (w + "/r/a.old").c_str()) == 0,
                         "rename");
                    must(symlink((w + "/o").c_str(), (w + "/r/a").c_str()) == 0, "symlink");
                  },
                  {"-j1", "r"},
                  line(zeros, "r/a/zz/file") + f1_line + f2_line,
                  "Can't open r/a/zz/file\n" +
                      tree_warning("1 file or directory could not be opened or read"),
                  2}),
    [](const ::testing::TestParamInfo<swap_case>& info) { return std::string(info.param.name); });

// The audit reads its check file a second time as it walks: a check file replaced or removed in
// between is reported as not read, and no file is then taken for new, rather than every file
// that the first reading named. The audit's walk runs beside the check, so the change waits until
// both the check and the walk have opened the check file once. A check file replaced by one that
// holds other lines is told by its identity alone: read, those lines would name no walked file.
TEST(audit, check_file_replaced_before_the_walk_is_not_read) {
  enum { removed, emptied, other_lines };
  for (const int change : {removed, emptied, other_lines}) {
    scratch_dir scratch;
    scratch.make_dir("d");
    scratch.write_file("d/a", "a");
    scratch.write_file("d/b", "abc");
    scratch.write_file("list", line(h_a, "d/a"));
    const std::string work = scratch.work();
    const run_result r = run_tree_in_child(scratch, {"-j1", "-c", "list", "--audit=d"}, [&] {
      watched_name = "list";
      hooked_name = "d";
      hooked_directory = true;
      arm([&] {
        must(wait_for_watched_opens(2), "the check file opened by the check and by the walk");
        if (change == removed) {
          must(std::remove((work + "/list").c_str()) == 0, "remove");
          return;
        }
        std::FILE* other = std::fopen((work + "/other").c_str(), "w");
        const std::string lines = change == other_lines ? line(h_a, "d/0") : "";
        must(other != nullptr && std::fputs(lines.c_str(), other) >= 0 && std::fclose(other) == 0,
             "other");
        must(std::rename((work + "/other").c_str(), (work + "/list").c_str()) == 0, "rename");
      });
    });
    EXPECT_EQ(r.out, "OK: d/a\n") << change;
    EXPECT_EQ(r.err,
              "Can't read list\n" + tree_warning("1 file or directory could not be opened or read"))
        << change;
    EXPECT_EQ(r.status, 2);
  }
}

// A FIFO, a device and a link to a FIFO given as roots are passed over unopened: opened, the FIFO
// would wait for a writer, and the device would be read.
TEST(roots, fifo_and_device_given_as_paths_are_never_opened) {
  scratch_dir scratch;
  scratch.make_fifo("p");
  scratch.make_link("lp", "p");
  const std::vector<std::string> roots = {"p", "/dev/null", "lp"};
  const run_result r = run_tree_in_child(scratch, roots, [&] { unopenable_names = roots; });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, no_files);
  EXPECT_EQ(r.status, 2);
}

// The walk hands on the files it has listed before it opens a directory, which may take long (a
// network disk, an automounter): while the opening of t/b waits, t/a's worker opens t/a. So in
// generation, in an update, which reads the files its check file does not name, and in an audit,
// whose walk beside the check queues its new files for the check's thread: that thread hands them
// on before it waits for more.
TEST(handing_on, files_listed_are_worked_while_a_directory_is_opened) {
  enum class mode { generation, update, audit };
  for (const mode m : {mode::generation, mode::update, mode::audit}) {
    const bool update = m == mode::update;
    scratch_dir scratch;
    scratch.make_dir("t");
    scratch.make_dir("t/b");
    scratch.write_file("t/a", "abc");
    scratch.write_file("t/b/f", "abc");
    scratch.write_file("t/x", "x");
    scratch.write_file("list", m == mode::audit ? line(hex_digest("x"), "t/x") : "");
    const std::string work = scratch.work();
    const std::vector<std::string> args =
        m == mode::generation ? std::vector<std::string>{"-j2", "t"}
        : update              ? std::vector<std::string>{"-j2", "--update=list", "t"}
                              : std::vector<std::string>{"-j2", "-c", "list", "--audit=t"};
    const run_result r = run_tree_in_child(scratch, args, [&] {
      watched_name = "a";
      hooked_name = "b";
      hooked_directory = true;
      arm([&] {
        if (!wait_for_watched_opens(1)) {
          std::FILE* waited = std::fopen((work + "/../waited").c_str(), "w");
          must(waited != nullptr && std::fclose(waited) == 0, "waited");
        }
      });
    });
    const std::string x_line = line(hex_digest("x"), "t/x");
    const std::string lines = line(h_abc, "t/a") + line(h_abc, "t/b/f") + x_line;
    const int i = static_cast<int>(m);
    if (m == mode::audit) {
      EXPECT_EQ(r.out, "OK: t/x\n");
      EXPECT_EQ(r.err, "NEW: t/a\nNEW: t/b/f\n" + tree_warning("2 files are NEW"));
      EXPECT_EQ(r.status, 2);
    } else {
      EXPECT_EQ(update ? scratch.read_file("list") : r.out, lines) << i;
      EXPECT_EQ(r.err, update ? "NEW: t/a\nNEW: t/b/f\nNEW: t/x\n" : "") << i;
      EXPECT_EQ(r.status, 0) << i;
    }
    EXPECT_FALSE(std::ifstream(scratch.path() + "/waited").good())
        << "t/a waited for t/b; mode " << i;
  }
}

// Memory or descriptors that run out are never taken for a directory that cannot be read.
struct exhaustion_case {
  const char* name;
  bool tree;
  std::vector<std::string> args;
  int* failing_call;
  int error;
  std::string err;
};

void PrintTo(const exhaustion_case& c, std::ostream* os) {
  *os << c.name;
}

class exhausted : public ::testing::TestWithParam<exhaustion_case> {};

TEST_P(exhausted, ends_the_run_with_status_4) {
  const exhaustion_case& c = GetParam();
  scratch_dir scratch;
  make_live_tree(scratch);
  const auto arm = [&] { *c.failing_call = c.error; };
  std::vector<std::string> argv = {c.tree ? "dravik-tree" : "dravik"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const run_result r = run_in_child(scratch, c.tree ? run_tree : run, argv, arm);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, 4);
}

INSTANTIATE_TEST_SUITE_P(
    resources, exhausted,
    ::testing::Values(
        exhaustion_case{
            "listing_without_memory", true, {"r"}, &fdopendir_error, ENOMEM, "Out of memory!"},
        exhaustion_case{"reading_a_listing_without_memory",
                        true,
                        {"r"},
                        &readdir_error,
                        ENOMEM,
                        "Out of memory!"},
        exhaustion_case{"directory_opening_without_memory",
                        true,
                        {"r"},
                        &openat_error,
                        ENOMEM,
                        "Out of memory!"},
        exhaustion_case{"directory_opening_without_descriptors",
                        true,
                        {"r"},
                        &openat_error,
                        EMFILE,
                        "Too many open files!"},
        exhaustion_case{
            "search_without_memory", false, {"r/*"}, &opendir_error, ENOMEM, "Out of memory!"},
        exhaustion_case{"search_reading_a_listing_without_memory",
                        false,
                        {"r/*"},
                        &readdir_error,
                        ENOMEM,
                        "Out of memory!"},
        exhaustion_case{"search_without_descriptors",
                        false,
                        {"-c", "r/*"},
                        &opendir_error,
                        ENFILE,
                        "Too many open files!"}),
    [](const ::testing::TestParamInfo<exhaustion_case>& info) {
      return std::string(info.param.name);
    });

// The walk holds a fixed number of descriptors, not one for each stretch of depth: 5,000 levels
// of 200-byte names are walked to the bottom with 64 descriptors for the whole process, and a
// worker opens the file 8 levels down without holding every directory on its way.
TEST(descriptors, a_deep_tree_is_walked_to_its_end_with_few_descriptors) {
  scratch_dir scratch;
  scratch.make_dir("t");
  const std::string name(200, 'd');
  const int depth = 5000;
  make_deep_chain(scratch.work() + "/t", name, depth, {8, depth});
  scratch.write_file("t/top", "abc");
  process_options options;
  options.out_path = scratch.path() + "/out";
  options.err_path = scratch.path() + "/err";
  options.open_files_limit = 64;
  run_result r;
  r.status = run_process(dravik_tree_path(), {"-j", "2", "t"}, scratch.work(), options);
  r.out = read_whole_file(options.out_path);
  r.err = read_whole_file(options.err_path);
  // The same in-process, counting what is open at once: the walk's 15 directories and one
  // worker's 4 and its file.
  const run_result counted_run =
      run_in_child(scratch, counted_tree, {"dravik-tree", "-j", "1", "t"}, [] { counting = true; });
  remove_deep_chain(scratch.work() + "/t", name, depth);
  std::string eighth = "t";
  for (int level = 0; level < 8; ++level) eighth += "/" + name;
  const std::string lines = line(h_abc, eighth + "/f") + line(h_abc, "t/top");
  EXPECT_EQ(counted_run.out, lines);
  EXPECT_LE(std::stoul(read_whole_file(scratch.path() + "/peak")), 20u);
  EXPECT_LE(std::stoul(read_whole_file(scratch.path() + "/walk_peak")), 15u);
  std::string bottom = "t";
  for (int level = 0; level < depth; ++level) bottom += "/" + name;
  EXPECT_EQ(r.out, lines);
  EXPECT_EQ(r.err, "Can't record a name longer than 1979 bytes: " + bottom + "/f\n" +
                       tree_warning("1 name could not be recorded"));
  EXPECT_EQ(r.status, 2);
}

// ThreadSanitizer builds, and systems other than Linux, keep one table of open files for all
// threads (see platform_posix_walk.cpp): there no bound holds for a worker's table alone.
#if defined(__SANITIZE_THREAD__) || !defined(__linux__)
constexpr bool one_file_table = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool one_file_table = true;
#else
constexpr bool one_file_table = false;
#endif
#else
constexpr bool one_file_table = false;
#endif

// A chain of `depth` directories "d" below t, with a file "a" holding `content` in each directory
// from `files_from` levels down (t is level 0) and `more` files "b0", "b1", ... at the bottom; the
// lines of a run over t.
std::string make_chain_with_files(const scratch_dir& scratch, int depth, int files_from, int more,
                                  const std::string& content = "abc") {
  std::vector<std::string> files;
  std::string dir = "t";
  scratch.make_dir(dir);
  for (int level = 0; level <= depth; ++level) {
    if (level > 0) {
      dir += "/d";
      scratch.make_dir(dir);
    }
    if (level >= files_from) files.push_back(dir + "/a");
  }
  for (int i = 0; i < more; ++i) files.push_back(dir + "/b" + std::to_string(i));
  std::sort(files.begin(), files.end());
  const std::string digest = hex_digest(content);
  std::string lines;
  for (const std::string& f : files) {
    scratch.write_file(f, content);
    lines += line(digest, f);
  }
  return lines;
}

// Each worker holds its own descriptors alone, whatever the thread that started it held: the walk
// hands on the first file 10 levels down, holding 11 directories, and workers start workers.
// Eight workers are held at once, each with its file open, and each table then holds at most the
// worker's 4 directories and its file besides the standard streams.
TEST(descriptors, each_worker_holds_only_its_own) {
  if (one_file_table) GTEST_SKIP() << "the build keeps one table of open files";
  scratch_dir scratch;
  const std::string lines = make_chain_with_files(scratch, 24, 10, 0);
  const run_result r = run_tree_in_child(scratch, {"-j", "8", "t"}, [] {
    held_name = "a";
    held_wanted = 8;
  });
  EXPECT_EQ(r.out, lines);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::string tables = read_whole_file(scratch.path() + "/tables");
  std::vector<long> held;
  for (std::size_t start = 0; start < tables.size();) {
    const std::size_t end = tables.find('\n', start);
    held.push_back(std::atol(tables.substr(start, end - start).c_str()));
    start = end == std::string::npos ? tables.size() : end + 1;
  }
  ASSERT_EQ(held.size(), 8u) << tables;
  for (const long count : held) {
    EXPECT_GE(count, 1) << tables;
    EXPECT_LE(count, 5) << tables;
  }
}

// Under a low limit of descriptors, runs at any -j end as -j 1 does: each worker's table holds
// the standard streams and its own 5 at most, the walk's what its own 16 leave room for, and where
// the limit leaves less the walk and the workers close what they keep to make room.
struct limited_case {
  const char* name;
  int depth;
  int more_files;
  // The bytes of each file: the more, the longer each worker holds its file.
  std::size_t file_size;
  std::vector<std::string> jobs;
  unsigned long limit;
};

void PrintTo(const limited_case& c, std::ostream* os) {
  *os << c.name;
}

class limited : public ::testing::TestWithParam<limited_case> {};

// The address and undefined-behaviour sanitizers' runtime needs descriptors of its own: it tells
// whether memory can be read through a pipe, so that at a limit this low it takes a live object
// for a broken one. The normal build runs these cases.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizer_runtime = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool sanitizer_runtime = true;
#else
constexpr bool sanitizer_runtime = false;
#endif
#else
constexpr bool sanitizer_runtime = false;
#endif

TEST_P(limited, every_line_comes_with_status_0) {
  if (one_file_table) GTEST_SKIP() << "the build keeps one table of open files";
  if (sanitizer_runtime) GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
  const limited_case& c = GetParam();
  scratch_dir scratch;
  const std::string lines =
      make_chain_with_files(scratch, c.depth, 0, c.more_files, std::string(c.file_size, 'f'));
  process_options options;
  options.out_path = scratch.path() + "/out";
  options.err_path = scratch.path() + "/err";
  options.open_files_limit = c.limit;
  options.seconds = 120;
  std::vector<std::string> args = c.jobs;
  args.push_back("t");
  const int status = run_process(dravik_tree_path(), args, scratch.work(), options);
  EXPECT_EQ(read_whole_file(options.out_path), lines);
  EXPECT_EQ(read_whole_file(options.err_path), "");
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    descriptors, limited,
    ::testing::Values(
        limited_case{"twelve_workers_20_deep_under_24", 20, 9, 1 << 20, {"-j", "12"}, 24},
        limited_case{"the_default_jobs_40_deep_under_16", 40, 0, 3, {}, 16},
        limited_case{"one_worker_24_deep_under_6", 24, 0, 3, {"-j", "1"}, 6}),
    [](const ::testing::TestParamInfo<limited_case>& info) {
      return std::string(info.param.name);
    });

// A worker keeps the few directories whose files it opened last, not every one: 12 directories of
// one file each, beside the walk's own.
TEST(descriptors, a_worker_keeps_a_few_directories_open) {
  scratch_dir scratch;
  scratch.make_dir("t");
  std::string expected;
  for (int i = 10; i < 22; ++i) {
    const std::string d = "t/d" + std::to_string(i);
    scratch.make_dir(d);
    scratch.write_file(d + "/f", "abc");
    expected += line(h_abc, d + "/f");
  }
  const run_result r =
      run_in_child(scratch, counted_tree, {"dravik-tree", "-j", "1", "t"}, [] { counting = true; });
  EXPECT_EQ(r.out, expected);
  // The walk's root and the directory it lists, the worker's root, 4 directories and the files it
  // reads at once, one in each of the engine's 4 lanes.
  EXPECT_LE(std::stoul(read_whole_file(scratch.path() + "/peak")), 11u);
}

}  // namespace
