// The resource rules, checked in-process: every file opened is closed on every path, at most two
// files are open at once in check mode, and every engine is wiped before its storage goes back.
//
// Two seams, both in this test binary alone: the link wraps open (and open64) and close, to count
// the files open, read, readdir, malloc, fclose and the record of a thread-local's destructor, to
// make chosen calls fail, and malloc and free, to look at a chosen block as it is released; a
// replaced operator new/delete looks at every block of an engine's size when it is released, and
// refuses chosen blocks.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "digest_file.h"
#include "expected_output.h"
#include "handle_path.h"
#include "hex_text.h"
#include "output.h"
#include "record_path.h"
#include "record_walked_file.h"
#include "run.h"
#include "run_dravik.h"
#include "run_tally.h"
#include "tree_run.h"
#include "tree_walk.h"
#include "veltrane/veltrane.h"
#include "veltrane/veltrane_c.h"

namespace {

int files_open = 0;
int most_files_open = 0;

int engines_live = 0;
int most_engines_live = 0;
int engines_released = 0;
int engines_released_unwiped = 0;
bool refuse_engines = false;
// Blocks of this size or larger are refused, whatever they hold.
std::size_t refuse_blocks_from = SIZE_MAX;
// Armed on one thread: the first block that each other thread asks for is refused.
std::atomic<bool> refuse_first_blocks_of_threads{false};
thread_local bool asked_for_a_block = false;

void reset_counts() {
  most_files_open = files_open;
  most_engines_live = engines_live;
  engines_released = 0;
  engines_released_unwiped = 0;
}

// Each block carries its size and where it begins in front, so that a release can tell an
// engine's block. A path of 260 bytes would have a block of the same size; the cases keep their
// paths short.
// A whole number of the strictest alignment, so that a block after it is as aligned as malloc's.
constexpr std::size_t header = (2 * sizeof(std::size_t) + alignof(std::max_align_t) - 1) /
                               alignof(std::max_align_t) * alignof(std::max_align_t);

bool is_engine(std::size_t size) {
  return size == sizeof(veltrane) || size == sizeof(engine_block);
}

void* allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
  if ((is_engine(size) && refuse_engines) || size >= refuse_blocks_from) return nullptr;
  if (!std::exchange(asked_for_a_block, true) && refuse_first_blocks_of_threads) return nullptr;
  unsigned char* start = static_cast<unsigned char*>(std::malloc(size + header + alignment));
  if (start == nullptr) return nullptr;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start) + header;
  unsigned char* block = start + (first + alignment - 1) / alignment * alignment -
                         reinterpret_cast<std::uintptr_t>(start);
  reinterpret_cast<std::size_t*>(block)[-2] = static_cast<std::size_t>(block - start);
  reinterpret_cast<std::size_t*>(block)[-1] = size;
  if (is_engine(size)) {
    most_engines_live = std::max(most_engines_live, ++engines_live);
  }
  return block;
}

void release(void* p) {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p);
  const std::size_t offset = reinterpret_cast<std::size_t*>(block)[-2];
  const std::size_t size = reinterpret_cast<std::size_t*>(block)[-1];
  if (is_engine(size)) {
    --engines_live;
    ++engines_released;
    if (std::any_of(block, block + size, [](unsigned char b) { return b != 0; })) {
      ++engines_released_unwiped;
    }
  }
  std::free(block - offset);
}

}  // namespace

// As the library's own: a failed allocation calls the new handler, if one is set, and tries again.
void* operator new(std::size_t size) {
  for (;;) {
    void* p = allocate(size);
    if (p != nullptr) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  for (;;) {
    void* p = allocate(size, static_cast<std::size_t>(alignment));
    if (p != nullptr) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}

// The file whose reads fail once `bytes_before_failure` bytes of it have been read, once it has
// been opened by that path.
std::string failing_path;
std::size_t bytes_before_failure = 0;
// Read by every read, on dravik-tree's workers too.
std::atomic<int> failing_descriptor{-1};

// Armed by the tests below: a failing close of standard output, a directory listing that fails
// after this many entries, and malloc refusing every block.
bool fail_standard_output_close = false;
int entries_before_listing_fails = -1;
bool refuse_malloc = false;
int mallocs_refused = 0;
// Armed: the next block that malloc gives is watched, and free copies its bytes before it releases
// it, while they are still the caller's.
std::atomic<bool> watch_next_block{false};
std::atomic<void*> watched_block{nullptr};
std::size_t watched_size = 0;
unsigned char watched_bytes_at_free[1024];
std::atomic<bool> watched_block_freed{false};
// Armed: no record of a thread-local's destructor can be had, as when memory has run out.
bool refuse_thread_exit_records = false;

// A listing's next entry, or its failure once the armed count of entries is used up.
template <typename entry>
entry* listing_entry(entry* (*real)(DIR*), DIR* dir) {
  if (entries_before_listing_fails == 0) {
    errno = EIO;
    return nullptr;
  }
  if (entries_before_listing_fails > 0) --entries_before_listing_fails;
  return real(dir);
}

// The descriptors that the tool's own open calls returned: closes of others (the test framework's)
// are not counted. The test's own code calls the real functions. dravik-tree's workers open and
// close at once.
std::set<int> descriptors_opened;
std::mutex descriptors_mutex;

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_close(int fd);
ssize_t __real_read(int fd, void* data, std::size_t size);
dirent* __real_readdir(DIR* dir);
dirent64* __real_readdir64(DIR* dir);
void* __real_malloc(std::size_t size);
void __real_free(void* block);
int __real_fclose(std::FILE* file);
int __real___cxa_thread_atexit(void (*destructor)(void*), void* object, void* module);
}

namespace {

int note_descriptor(int fd, const char* path) {
  const std::lock_guard<std::mutex> lock(descriptors_mutex);
  if (fd >= 0) {
    if (path == failing_path) failing_descriptor = fd;
    descriptors_opened.insert(fd);
    most_files_open = std::max(most_files_open, ++files_open);
  }
  return fd;
}

mode_t mode_argument(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return note_descriptor(__real_open(path, flags, mode), path);
}

// Large-file builds of the C library call open64 for open.
int __wrap_open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return note_descriptor(__real_open64(path, flags, mode), path);
}

int __wrap_close(int fd) {
  {
    const std::lock_guard<std::mutex> lock(descriptors_mutex);
    if (descriptors_opened.erase(fd) != 0) --files_open;
    if (fd == failing_descriptor) failing_descriptor = -1;
  }
  return __real_close(fd);
}

// Fails as a failing disk would, with EIO, once the allowance is used up.
ssize_t __wrap_read(int fd, void* data, std::size_t size) {
  if (fd != failing_descriptor) return __real_read(fd, data, size);
  if (bytes_before_failure == 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = __real_read(fd, data, std::min(size, bytes_before_failure));
  if (got > 0) bytes_before_failure -= static_cast<std::size_t>(got);
  return got;
}

// Large-file builds of the C library call readdir64 for readdir.
dirent* __wrap_readdir(DIR* dir) {
  return listing_entry(__real_readdir, dir);
}

dirent64* __wrap_readdir64(DIR* dir) {
  return listing_entry(__real_readdir64, dir);
}

void* __wrap_malloc(std::size_t size) {
  if (refuse_malloc) {
    ++mallocs_refused;
    return nullptr;
  }
  void* block = __real_malloc(size);
  if (watch_next_block.load() && watch_next_block.exchange(false)) {
    watched_size = std::min(size, sizeof watched_bytes_at_free);
    watched_block = block;
  }
  return block;
}

void __wrap_free(void* block) {
  if (block != nullptr && block == watched_block.load()) {
    std::memcpy(watched_bytes_at_free, block, watched_size);
    watched_block = nullptr;
    watched_block_freed = true;
  }
  __real_free(block);
}

// Called at a thread's first use of a thread-local object that has a destructor. The C library
// allocates its record of that destructor, and ends the process when it cannot.
int __wrap___cxa_thread_atexit(void (*destructor)(void*), void* object, void* module) {
  if (refuse_thread_exit_records) {
    static const char said[] = "failed to register TLS destructor: out of memory\n";
    if (write(STDERR_FILENO, said, sizeof said - 1) < 0) std::_Exit(98);
    std::abort();
  }
  return __real___cxa_thread_atexit(destructor, object, module);
}

int __wrap_fclose(std::FILE* file) {
  if (file == stdout && fail_standard_output_close) {
    __real_fclose(file);
    errno = EIO;
    return EOF;
  }
  return __real_fclose(file);
}
}

namespace {

int open_descriptors() {
  DIR* dir = opendir("/proc/self/fd");
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

// Sends the standard streams to the files `out_file` and `err_file` and works in the scratch
// directory for as long as it lives, so that relative paths and the program's messages stay out
// of the test's way. Test failures print to standard output too: check the results after it has
// gone.
class quiet_in {
 public:
  explicit quiet_in(const scratch_dir& scratch) {
    std::fflush(stdout);
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    point(STDOUT_FILENO, out_file(scratch));
    point(STDERR_FILENO, err_file(scratch));
    saved_dir_ = __real_open(".", O_RDONLY | O_DIRECTORY);
    if (saved_dir_ < 0 || chdir(scratch.work().c_str()) != 0) std::abort();
  }
  ~quiet_in() {
    flush_output();
    std::fflush(stdout);
    std::clearerr(stdout);
    if (fchdir(saved_dir_) != 0) std::abort();
    __real_close(saved_dir_);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    __real_close(saved_out_);
    __real_close(saved_err_);
  }
  quiet_in(const quiet_in&) = delete;
  quiet_in& operator=(const quiet_in&) = delete;

  static std::string out_file(const scratch_dir& scratch) { return scratch.path() + "/out"; }
  static std::string err_file(const scratch_dir& scratch) { return scratch.path() + "/err"; }

 private:
  static void point(int fd, const std::string& path) {
    const int target = __real_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(target, fd);
    __real_close(target);
  }

  int saved_out_;
  int saved_err_;
  int saved_dir_;
};

std::vector<char*> argument_vector(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) argv.push_back(a.data());
  return argv;
}

// A file, a missing one, a directory, a dangling link, and one whose reading fails after it
// opened.
const std::vector<std::string> paths_of_every_kind = {"ok", "gone", "d", "dangling",
                                                      "/proc/self/mem"};

void make_paths_of_every_kind(const scratch_dir& scratch) {
  scratch.write_file("ok", "abc");
  scratch.make_dir("d");
  scratch.make_link("dangling", "nowhere");
}

TEST(resources, digest_file_closes_every_file_and_wipes_every_engine) {
  scratch_dir scratch;
  make_paths_of_every_kind(scratch);
  int descriptors_before;
  int descriptors_after;
  {
    quiet_in quiet(scratch);
    descriptors_before = open_descriptors();
    reset_counts();
    for (int round = 0; round < 100; ++round) {
      for (const std::string& path : paths_of_every_kind) digest_file(path);
    }
    descriptors_after = open_descriptors();
  }
  EXPECT_EQ(descriptors_after, descriptors_before);
  EXPECT_EQ(files_open, 0);
  EXPECT_EQ(most_files_open, 1);
  // An engine for each file that opened: "ok" and /proc/self/mem.
  EXPECT_EQ(engines_released, 200);
  EXPECT_EQ(engines_released_unwiped, 0);
  EXPECT_EQ(most_engines_live, 1);
}

TEST(resources, check_mode_holds_at_most_two_files_and_closes_them_all) {
  scratch_dir scratch;
  make_paths_of_every_kind(scratch);
  std::string lines;
  for (const std::string& path : paths_of_every_kind) lines += "==>" + h_abc + " " + path + "\n";
  lines += "==>" + h_abc + " list\n";
  scratch.write_file("list", lines);

  int descriptors_before;
  int descriptors_after;
  {
    quiet_in quiet(scratch);
    descriptors_before = open_descriptors();
    reset_counts();
    for (int round = 0; round < 50; ++round) {
      for (const char* check_file : {"list", "gone", "d", "dangling", "/proc/self/mem"}) {
        run_tally tally;
        check_path(check_file, tally);
      }
    }
    descriptors_after = open_descriptors();
  }
  EXPECT_EQ(descriptors_after, descriptors_before);
  EXPECT_EQ(files_open, 0);
  EXPECT_EQ(most_files_open, 2);
  EXPECT_EQ(engines_released, 150);
  EXPECT_EQ(engines_released_unwiped, 0);
  EXPECT_EQ(most_engines_live, 1);
}

TEST(resources, a_run_over_many_check_files_closes_each_before_the_next) {
  scratch_dir scratch;
  make_paths_of_every_kind(scratch);
  for (int i = 0; i < 20; ++i) {
    scratch.write_file("l" + std::to_string(i) + ".chk",
                       "==>" + h_abc + " ok\n==>" + h_abc + " gone\n");
  }
  std::vector<std::string> args = {"dravik", "-c", "*.chk", "d", "dangling"};
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) argv.push_back(a.data());
  int descriptors_before;
  int descriptors_after;
  int status;
  {
    quiet_in quiet(scratch);
    descriptors_before = open_descriptors();
    reset_counts();
    status = final_status(run_files(static_cast<int>(argv.size()), argv.data()));
    descriptors_after = open_descriptors();
  }
  EXPECT_EQ(status, 2);
  EXPECT_EQ(descriptors_after, descriptors_before);
  EXPECT_EQ(files_open, 0);
  EXPECT_EQ(most_files_open, 2);
  EXPECT_EQ(engines_released, 20);
  EXPECT_EQ(engines_released_unwiped, 0);
}

TEST(resources, engine_allocation_failure_ends_with_status_4) {
  scratch_dir scratch;
  scratch.write_file("ok", "abc");
  const std::string path = scratch.work() + "/ok";
  EXPECT_EXIT(
      {
        refuse_engines = true;
        digest_file(path);
      },
      ::testing::ExitedWithCode(4), "^Out of memory!$");
}

// In dravik-tree the engine is allocated on a worker thread: the run still ends as dravik's does.
TEST(resources, engine_allocation_failure_in_dravik_tree_ends_with_status_4) {
  scratch_dir scratch;
  for (int i = 0; i < 20; ++i) scratch.write_file("f" + std::to_string(i), "abc");
  std::vector<std::string> args = {"dravik-tree", "-j", "4", scratch.work()};
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) argv.push_back(a.data());
  EXPECT_EXIT(
      {
        refuse_engines = true;
        run_tree(static_cast<int>(argv.size()), argv.data());
      },
      ::testing::ExitedWithCode(4), "^Out of memory!$");
}

// Where memory runs out at a worker's first thread-local object with a destructor, the C library
// ends the process at once: the workers use none, and their own first block, refused, ends the run
// as any other does. At one worker and at several.
TEST(resources, memory_that_runs_out_as_a_worker_starts_ends_with_status_4) {
  scratch_dir scratch;
  for (const char* d : {"t", "t/a", "t/b", "t/b/c"}) scratch.make_dir(d);
  for (const char* f : {"t/f", "t/a/f", "t/b/f", "t/b/c/f"}) scratch.write_file(f, "abc");
  const std::string t = scratch.work() + "/t";
  for (const char* jobs : {"1", "4"}) {
    std::vector<std::string> args = {"dravik-tree", "-j", jobs, t};
    std::vector<char*> argv = argument_vector(args);
    EXPECT_EXIT(
        {
          quiet_in quiet(scratch);
          refuse_thread_exit_records = true;
          std::exit(run_tree(static_cast<int>(argv.size()), argv.data()));
        },
        ::testing::ExitedWithCode(0), "")
        << jobs;
    EXPECT_EQ(scratch.read_file(quiet_in::out_file(scratch)),
              line(h_abc, t + "/a/f") + line(h_abc, t + "/b/c/f") + line(h_abc, t + "/b/f") +
                  line(h_abc, t + "/f"))
        << jobs;
    EXPECT_EXIT(
        {
          asked_for_a_block = true;
          refuse_first_blocks_of_threads = true;
          std::exit(run_tree(static_cast<int>(argv.size()), argv.data()));
        },
        ::testing::ExitedWithCode(4), "^Out of memory!$")
        << jobs;
  }
}

// A walked file opened on a thread that is no worker: the directories opened on its way are all
// closed again.
TEST(resources, walked_file_recorded_off_the_workers_leaves_no_directory_open) {
  scratch_dir scratch;
  for (const char* d : {"t", "t/a", "t/a/b"}) scratch.make_dir(d);
  for (const char* f : {"t/f", "t/a/f", "t/a/b/f"}) scratch.write_file(f, "abc");
  std::vector<std::pair<std::string, walked_file>> walked;
  walk_events events;
  events.on_file = [&](const std::string& path, const walked_file& where) {
    walked.emplace_back(path, where);
  };
  events.on_unopened = [](const std::string&) {};
  events.on_link = [](const std::string&) {};
  events.on_loop = [](const std::string&) {};
  walk_tree(scratch.work() + "/t", walk_options{}, events);
  ASSERT_EQ(walked.size(), 3u);
  const int descriptors_before = open_descriptors();
  for (const auto& [path, where] : walked) {
    const path_record record =
        record_walked_file(path, where.directory, where.name_at, {}, nullptr);
    EXPECT_EQ(record.outcome, path_outcome::recorded) << path;
    EXPECT_EQ(to_hex(record.value.data(), record.value.size()), h_abc) << path;
    EXPECT_EQ(open_descriptors(), descriptors_before) << path;
  }
}

// A path that cannot be allocated ends the run as an engine that cannot be allocated does, not by
// an uncaught exception: in dravik and in dravik-tree.
TEST(resources, any_allocation_failure_ends_with_status_4) {
  scratch_dir scratch;
  scratch.write_file("ok", "abc");
  const std::string path = scratch.work() + "/ok";
  std::string long_name(100000, 'n');
  const struct {
    const char* program;
    int (*run)(int, char**);
  } programs[] = {
      {"dravik", [](int argc, char** argv) -> int { return final_status(run_files(argc, argv)); }},
      {"dravik-tree", run_tree},
  };
  for (const auto& p : programs) {
    std::vector<std::string> args = {p.program, path, long_name};
    std::vector<char*> argv = argument_vector(args);
    EXPECT_EXIT(
        {
          refuse_blocks_from = long_name.size();
          std::exit(p.run(static_cast<int>(argv.size()), argv.data()));
        },
        ::testing::ExitedWithCode(4), "^Out of memory!$")
        << p.program;
  }
}

// The lines read before the failure are verified and reported, a line that the failure cuts short
// is dropped, and the run fails.
TEST(resources, check_file_whose_reading_fails) {
  scratch_dir scratch;
  scratch.write_file("ok", "abc");
  const std::string ok = scratch.work() + "/ok";
  const std::string lines = line(h_abc, ok) + line(h_abc, ok);
  scratch.write_file("list", lines);
  const std::string path = scratch.work() + "/list";
  const struct {
    std::size_t bytes_read;
    std::string out;
  } cases[] = {
      {lines.size(), "OK: " + ok + "\nOK: " + ok + "\n"},
      // Without its newline the second line would still be a whole check line.
      {lines.size() - 1, "OK: " + ok + "\n"},
      {0, ""},
  };
  for (const auto& c : cases) {
    run_tally tally;
    {
      quiet_in quiet(scratch);
      failing_path = path;
      bytes_before_failure = c.bytes_read;
      check_path(path, tally);
      failing_path.clear();
    }
    EXPECT_EQ(scratch.read_file(quiet_in::out_file(scratch)), c.out) << c.bytes_read;
    EXPECT_EQ(scratch.read_file(quiet_in::err_file(scratch)), "Can't read " + path + "\n");
    EXPECT_EQ(final_status(tally), 2);
    EXPECT_EQ(tally.any_found, !c.out.empty());
  }
}

// A close that fails (a network file system reports its write errors there) must not pass for a
// written check file.
TEST(resources, failed_close_of_standard_output_fails_the_run) {
  scratch_dir scratch;
  scratch.write_file("ok", "abc");
  std::vector<std::string> args = {"dravik", "ok"};
  std::vector<char*> argv = argument_vector(args);
  EXPECT_EXIT(
      {
        quiet_in quiet(scratch);
        fail_standard_output_close = true;
        std::exit(run(static_cast<int>(argv.size()), argv.data()));
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(scratch.read_file(quiet_in::out_file(scratch)), line(h_abc, "ok"));
  EXPECT_EQ(scratch.read_file(quiet_in::err_file(scratch)), cant_write);
}

// The lines held for standard output when memory runs out are written before the run ends.
TEST(resources, allocation_failure_writes_out_the_lines_before_it) {
  scratch_dir scratch;
  scratch.write_file("ok", "abc");
  std::vector<std::string> args = {"dravik", "ok", std::string(100000, 'n')};
  std::vector<char*> argv = argument_vector(args);
  EXPECT_EXIT(
      {
        quiet_in quiet(scratch);
        refuse_blocks_from = args[2].size();
        run_files(static_cast<int>(argv.size()), argv.data());
      },
      ::testing::ExitedWithCode(4), "");
  EXPECT_EQ(scratch.read_file(quiet_in::out_file(scratch)), line(h_abc, "ok"));
  EXPECT_EQ(scratch.read_file(quiet_in::err_file(scratch)), "Out of memory!");
}

// The entries found before the failure are handled; the listing is not passed off as whole.
TEST(resources, directory_listing_that_fails_partway) {
  scratch_dir scratch;
  scratch.make_dir("d");
  for (const char* name : {"f1", "f2", "f3", "f4", "f5"})
    scratch.write_file(std::string("d/") + name, "a");
  scratch.write_file("list", line(h_a, "d/f1"));
  for (const bool check_mode : {false, true}) {
    std::vector<std::string> args = {"dravik", check_mode ? "-c" : "-g", check_mode ? "*" : "d/*"};
    std::vector<char*> argv = argument_vector(args);
    run_tally tally;
    {
      quiet_in quiet(scratch);
      // ".", "..", and at least one file.
      entries_before_listing_fails = 3;
      tally = run_files(static_cast<int>(argv.size()), argv.data());
      entries_before_listing_fails = -1;
    }
    EXPECT_EQ(scratch.read_file(quiet_in::err_file(scratch)), "Can't open " + args[2] + "\n");
    EXPECT_EQ(final_status(tally), 2) << args[2];
  }
}

// dravik-tree's walk too: the directory is reported and the run fails, after the files listed
// before the failure.
TEST(resources, directory_listing_that_fails_partway_in_dravik_tree) {
  scratch_dir scratch;
  scratch.make_dir("d");
  for (const char* name : {"f1", "f2", "f3", "f4", "f5"})
    scratch.write_file(std::string("d/") + name, "a");
  std::vector<std::string> args = {"dravik-tree", "d"};
  std::vector<char*> argv = argument_vector(args);
  EXPECT_EXIT(
      {
        quiet_in quiet(scratch);
        entries_before_listing_fails = 3;
        std::exit(run_tree(static_cast<int>(argv.size()), argv.data()));
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(scratch.read_file(quiet_in::err_file(scratch)),
            "Can't open d\n"
            "dravik-tree: WARNING: 1 file or directory could not be opened or read\n");
  // At least one of the three entries listed is a file, and it is recorded.
  const std::vector<std::string> lines =
      sorted_lines(scratch.read_file(quiet_in::out_file(scratch)));
  EXPECT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 3u);
}

// veltrane_free wipes the engine before its storage goes back, as veltrane_digest's and the C++
// engine's destruction do: the block holds zeros alone when free receives it.
TEST(resources, c_interface_wipes_the_engine_before_releasing_it) {
  for (const std::size_t key_length : {0, 3}) {
    const std::uint8_t key[] = {1, 2, 3};
    watched_block_freed = false;
    watch_next_block = true;
    veltrane_engine* engine = veltrane_new(key, key_length);
    watch_next_block = false;
    if (watched_block.load() == nullptr) GTEST_SKIP() << "a shared library's malloc is not wrapped";
    ASSERT_EQ(watched_block.load(), static_cast<void*>(engine));
    veltrane_update(engine, "abc", 3);
    std::uint8_t out[VELTRANE_DIGEST_SIZE];
    ASSERT_EQ(veltrane_final(engine, out, sizeof out), 0);
    veltrane_free(engine);
    ASSERT_TRUE(watched_block_freed) << key_length;
    EXPECT_TRUE(std::all_of(watched_bytes_at_free, watched_bytes_at_free + watched_size,
                            [](unsigned char b) { return b == 0; }))
        << key_length;
  }
}

TEST(resources, c_interface_reports_a_failed_allocation_as_null) {
  for (const std::size_t key_length : {0, 3}) {
    const std::uint8_t key[] = {1, 2, 3};
    mallocs_refused = 0;
    refuse_malloc = true;
    veltrane_engine* engine = veltrane_new(key, key_length);
    refuse_malloc = false;
    if (mallocs_refused == 0) GTEST_SKIP() << "a shared library's malloc is not wrapped";
    EXPECT_EQ(engine, nullptr) << key_length;
    veltrane_free(engine);
  }
}

}  // namespace
