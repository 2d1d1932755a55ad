// The resource rules, checked in-process: every file opened is closed on every path, at most two
// files are open at once in check mode, and every engine is wiped before its storage goes back.
//
// Two seams, both in this test binary alone: the link wraps fopen, fdopen and fclose, and open and
// close, to count the files open (streams for check files, descriptors for the files digested),
// and a replaced operator new/delete looks at every block of an engine's size when it is released.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "digest_file.h"
#include "expected_output.h"
#include "handle_path.h"
#include "run.h"
#include "run_dravik.h"
#include "run_tally.h"
#include "veltrane/veltrane.h"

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

void reset_counts() {
  most_files_open = files_open;
  most_engines_live = engines_live;
  engines_released = 0;
  engines_released_unwiped = 0;
}

// Each block carries its size in front, so that a release can tell an engine's block. A path of
// 260 bytes would have a block of the same size; the cases keep their paths short.
constexpr std::size_t header = alignof(std::max_align_t);

void* allocate(std::size_t size) {
  if ((size == sizeof(veltrane) && refuse_engines) || size >= refuse_blocks_from) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(std::malloc(size + header));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  if (size == sizeof(veltrane)) {
    most_engines_live = std::max(most_engines_live, ++engines_live);
  }
  return block + header;
}

void release(void* p) {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - header;
  const std::size_t size = *reinterpret_cast<std::size_t*>(block);
  if (size == sizeof(veltrane)) {
    --engines_live;
    ++engines_released;
    const unsigned char* bytes = static_cast<unsigned char*>(p);
    if (std::any_of(bytes, bytes + size, [](unsigned char b) { return b != 0; })) {
      ++engines_released_unwiped;
    }
  }
  std::free(block);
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

// The file whose reads fail after its first, once it has been opened by that path.
std::string failing_path;
std::FILE* failing_file = nullptr;
int failing_reads = 0;

// The descriptors that the tool's own open calls returned: closes of others (the test framework's)
// are not counted. The test's own code calls the real functions.
std::set<int> descriptors_opened;

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_close(int fd);
std::size_t __real_fread(void* data, std::size_t size, std::size_t count, std::FILE* file);
std::FILE* __real_fopen(const char* path, const char* mode);
std::FILE* __real_fdopen(int fd, const char* mode);
int __real_fclose(std::FILE* file);

std::FILE* __wrap_fopen(const char* path, const char* mode) {
  std::FILE* file = __real_fopen(path, mode);
  if (file != nullptr && path == failing_path) {
    failing_file = file;
    failing_reads = 0;
  }
  if (file != nullptr) most_files_open = std::max(most_files_open, ++files_open);
  return file;
}

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  const int fd = __real_open(path, flags, mode);
  if (fd >= 0) {
    descriptors_opened.insert(fd);
    most_files_open = std::max(most_files_open, ++files_open);
  }
  return fd;
}

int __wrap_close(int fd) {
  if (descriptors_opened.erase(fd) != 0) --files_open;
  return __real_close(fd);
}

std::FILE* __wrap_fdopen(int fd, const char* mode) {
  std::FILE* file = __real_fdopen(fd, mode);
  if (file != nullptr) most_files_open = std::max(most_files_open, ++files_open);
  return file;
}

// The descriptor is pointed at a directory, so that the library's own read fails and sets the
// stream's error indicator as a failing disk would.
std::size_t __wrap_fread(void* data, std::size_t size, std::size_t count, std::FILE* file) {
  if (file == failing_file && failing_reads++ > 0) {
    const int directory = __real_open("/", O_RDONLY | O_DIRECTORY);
    dup2(directory, fileno(file));
    __real_close(directory);
  }
  return __real_fread(data, size, count, file);
}

int __wrap_fclose(std::FILE* file) {
  if (file == failing_file) failing_file = nullptr;
  --files_open;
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

// A path that cannot be allocated ends the run as an engine that cannot be allocated does, not by
// an uncaught exception.
TEST(resources, any_allocation_failure_ends_with_status_4) {
  scratch_dir scratch;
  scratch.write_file("ok", "abc");
  const std::string path = scratch.work() + "/ok";
  std::string long_name(100000, 'n');
  std::vector<std::string> args = {"dravik", path, long_name};
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) argv.push_back(a.data());
  EXPECT_EXIT(
      {
        refuse_blocks_from = long_name.size();
        run_files(static_cast<int>(argv.size()), argv.data());
      },
      ::testing::ExitedWithCode(4), "^Out of memory!$");
}

// The lines read before the failure are verified and reported, and the run still fails.
TEST(resources, check_file_whose_reading_fails_after_good_lines) {
  scratch_dir scratch;
  scratch.write_file("ok", "abc");
  const std::string ok = scratch.work() + "/ok";
  scratch.write_file("list", line(h_abc, ok) + line(h_abc, ok));
  const std::string path = scratch.work() + "/list";
  run_tally tally;
  {
    quiet_in quiet(scratch);
    failing_path = path;
    check_path(path, tally);
    failing_path.clear();
  }
  EXPECT_EQ(scratch.read_file(quiet_in::out_file(scratch)), "OK: " + ok + "\nOK: " + ok + "\n");
  EXPECT_EQ(scratch.read_file(quiet_in::err_file(scratch)), "Can't read " + path + "\n");
  EXPECT_EQ(final_status(tally), 2);
  EXPECT_TRUE(tally.any_found);
}

}  // namespace
