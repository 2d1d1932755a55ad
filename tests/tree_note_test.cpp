// The notes above check lines as dravik-tree's check reads them: which line a note belongs to, the
// stamps taken from the file that was digested, and the damaged files named in the closing
// summary.
//
// The seam, for the in-process cases: the link wraps open (and open64), to swap another file in
// under a name once it is opened; and read, to write a file's time while it is being read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_note.h"
#include "noted_check_file.h"
#include "run_dravik.h"
#include "stamped_digest.h"

namespace {

// Armed by a case: the opening of `swap_name` renames `swap_in` over it once it is open.
std::string swap_name;
std::string swap_in;
// Armed by a case: the first read of a file sets its modification time to `written_time`.
bool write_while_read = false;
timespec written_time{};

}  // namespace

extern "C" {
int __real_open(const char* name, int flags, ...);
int __real_open64(const char* name, int flags, ...);
ssize_t __real_read(int fd, void* buffer, std::size_t size);

int __wrap_open(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  const int fd = __real_open(name, flags, mode);
  if (fd >= 0 && !swap_name.empty() && swap_name == name) {
    std::rename(swap_in.c_str(), swap_name.c_str());
    swap_name.clear();
  }
  return fd;
}

int __wrap_open64(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  return __wrap_open(name, flags, mode);
}

ssize_t __wrap_read(int fd, void* buffer, std::size_t size) {
  if (write_while_read) {
    write_while_read = false;
    const timespec times[2] = {{0, UTIME_OMIT}, written_time};
    futimens(fd, times);
  }
  return __real_read(fd, buffer, size);
}
}

namespace {

file_stamp stamp_at(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void set_modified(const std::string& path, const timespec& when) {
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

timespec modified_at(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

std::string check_line_of(const std::string& content, const std::string& path) {
  return "==>" + hex_digest(content) + " " + path + "\n";
}

std::string note_of(std::uint64_t size) {
  return note_line_text({size, 1700000000123456789});
}

// Which check lines a check file yields, each with the size of its note or -1 for none.
TEST(tree_note, a_note_is_the_whole_line_directly_above_a_check_line) {
  const std::string a = check_line_of("a", "a");
  const std::string b = check_line_of("b", "b");
  std::string long_line(2047, 'x');
  const struct {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, long long>> lines;
  } cases[] = {
      {"note above its line", note_of(5) + a + b, {{"a", 5}, {"b", -1}}},
      {"CR LF line ends",
       "#: size=5 modified=2023-11-14T22:13:20.123456789Z\r\n" + a.substr(0, a.size() - 1) + "\r\n",
       {{"a", 5}}},
      {"a blank line between", note_of(5) + "\n" + a, {{"a", -1}}},
      {"another comment between", note_of(5) + "# kept by hand\n" + a, {{"a", -1}}},
      {"two notes: the nearer one", note_of(1) + note_of(2) + a, {{"a", 2}}},
      {"a note at the end of the file", a + note_of(3), {{"a", -1}}},
      {"a note as the second piece of a long line", long_line + note_of(5) + a, {{"a", -1}}},
      {"a note with more after it",
       note_of(5).substr(0, note_of(5).size() - 1) + " x\n" + a,
       {{"a", -1}}},
      {"a note without its newline, at the end",
       a + note_of(5).substr(0, note_of(5).size() - 1),
       {{"a", -1}}},
  };
  scratch_dir scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch.write_file("L", c.text);
    std::vector<std::pair<std::string, long long>> seen;
    std::vector<std::string> notes;
    const read_outcome read =
        read_noted_check_file(scratch.work() + "/L", nullptr, [&](const noted_check_line& line) {
          seen.emplace_back(line.entry.path,
                            line.note ? static_cast<long long>(line.note->size) : -1);
          notes.push_back(line.note_line);
          EXPECT_EQ(std::string(line.line, line.line_length),
                    check_line_of(line.entry.path, line.entry.path));
        });
    EXPECT_EQ(read, read_outcome::read);
    EXPECT_EQ(seen, c.lines);
    for (std::size_t i = 0; i < seen.size() && i < notes.size(); ++i) {
      EXPECT_EQ(notes[i],
                seen[i].second < 0 ? "" : note_of(static_cast<std::uint64_t>(seen[i].second)));
    }
  }
}

// The stamps are those of the file that was opened and read, not of whatever the path names by
// the time they are taken.
TEST(tree_note, stamps_come_from_the_file_opened) {
  scratch_dir scratch;
  const std::string path = scratch.work() + "/f";
  scratch.write_file("f", "opened");
  scratch.write_file("g", "swapped in, longer");
  const file_stamp opened = stamp_at(path);
  swap_name = path;
  swap_in = scratch.work() + "/g";
  const stamped_digest read = digest_stamped_file(path, digest{});
  swap_name.clear();
  ASSERT_EQ(read.digest.outcome, read_outcome::read);
  EXPECT_NE(read.digest.value, digest_stamped_file(path, digest{}).digest.value);
  ASSERT_TRUE(read.before && read.after);
  EXPECT_EQ(*read.before, opened);
  EXPECT_EQ(*read.after, opened);
  EXPECT_EQ(judge_note(line_outcome::failed, opened, read), note_verdict::damaged);
}

// A file written while it is read has not kept its note's time: an edit, never damage.
TEST(tree_note, a_file_written_while_read_is_not_damaged) {
  scratch_dir scratch;
  const std::string path = scratch.work() + "/f";
  scratch.write_file("f", "content");
  const file_stamp noted = stamp_at(path);
  written_time = modified_at(path);
  written_time.tv_sec += 10;
  write_while_read = true;
  const stamped_digest read = digest_stamped_file(path, digest{});
  write_while_read = false;
  ASSERT_TRUE(read.before && read.after);
  EXPECT_EQ(*read.before, noted);
  EXPECT_EQ(judge_note(line_outcome::failed, noted, read), note_verdict::written_since);
  // Only a FAILED line with a note is told apart.
  const stamped_digest unchanged = digest_stamped_file(path, digest{});
  const file_stamp now = stamp_at(path);
  EXPECT_EQ(judge_note(line_outcome::failed, now, unchanged), note_verdict::damaged);
  EXPECT_EQ(judge_note(line_outcome::ok, now, unchanged), note_verdict::none);
  EXPECT_EQ(judge_note(line_outcome::cannot_read, now, unchanged), note_verdict::none);
  EXPECT_EQ(judge_note(line_outcome::failed, std::nullopt, unchanged), note_verdict::none);
}

// Files of a photo archive after a damage and some edits: the check with notes reports each line
// exactly as the check without them, and its closing summary names the damaged file alone.
TEST(tree_note, the_check_names_the_damaged_files) {
  scratch_dir scratch;
  scratch.make_dir("t");
  const struct {
    const char* name;
    const char* before;
    const char* after;
    // Seconds added to the time it had; 0 puts the time back as it was.
    int later;
    bool noted;
  } files[] = {
      {"t/damaged", "abcdef", "abcdeg", 0, true},  {"t/edited", "abcdef", "abcdeg", 5, true},
      {"t/resized", "abcdef", "abcdefg", 0, true}, {"t/unnoted", "abcdef", "abcdeg", 0, false},
      {"t/ok", "abcdef", nullptr, 0, true},        {"t/gone", "abcdef", nullptr, 0, true},
  };
  std::string plain;
  std::string noted;
  for (const auto& f : files) {
    scratch.write_file(f.name, f.before);
    const std::string path = scratch.work() + "/" + f.name;
    const std::string line = check_line_of(f.before, f.name);
    plain += line;
    noted += (f.noted ? note_line_text(stamp_at(path)) : "") + line;
    timespec was = modified_at(path);
    if (f.after != nullptr) {
      scratch.write_file(f.name, f.after);
      was.tv_sec += f.later;
      set_modified(path, was);
    }
  }
  std::remove((scratch.work() + "/t/gone").c_str());
  scratch.write_file("../plain", plain);
  scratch.write_file("../noted", noted);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-j", "1"}, std::vector<std::string>{"-j", "4"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-c", "../plain"});
    const run_result without = run_dravik_tree(scratch, args);
    args.back() = "../noted";
    const run_result with = run_dravik_tree(scratch, args);
    const std::string summary = "dravik-tree: WARNING: 5 lines FAILED\n";
    const std::size_t at = without.err.find(summary);
    ASSERT_NE(at, std::string::npos) << without.err;
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.status, without.status);
    EXPECT_EQ(with.err,
              without.err.substr(0, at) + "DAMAGED: t/damaged\n" + summary +
                  "dravik-tree: WARNING: 1 FAILED file is DAMAGED: its size and time are as "
                  "noted\n"
                  "dravik-tree: WARNING: 2 FAILED files were written since noted\n" +
                  without.err.substr(at + summary.size()));
  }
  // The check part of an audit tells it the same way.
  const run_result audit = run_dravik_tree(scratch, {"-c", "../noted", "--audit", "t"});
  EXPECT_NE(audit.err.find("\nDAMAGED: t/damaged\n"), std::string::npos) << audit.err;
  EXPECT_EQ(audit.err.find("DAMAGED: t/edited"), std::string::npos) << audit.err;
}

// A note stays with its check line where a range of the check file ends between the two: the
// ranges together name the damaged files and write the failures, notes and all, of one whole run.
TEST(tree_note, each_range_keeps_the_notes_of_its_lines) {
  scratch_dir scratch;
  scratch.make_dir("t");
  for (int i = 0; i < 60; ++i) {
    scratch.write_file("t/f" + std::to_string(100 + i), "content " + std::to_string(i));
  }
  const run_result made = run_dravik_tree(scratch, {"--stamps", "t"});
  ASSERT_EQ(made.status, 0) << made.err;
  scratch.write_file("../noted", made.out);
  for (int i = 0; i < 60; i += 2) {
    const std::string path = scratch.work() + "/t/f" + std::to_string(100 + i);
    const timespec was = modified_at(path);
    scratch.write_file("t/f" + std::to_string(100 + i), "CONTENT " + std::to_string(i));
    set_modified(path, was);
  }
  const auto damaged = [](const std::string& err) {
    std::string named;
    for (std::size_t at = err.find("DAMAGED: "); at != std::string::npos;
         at = err.find("DAMAGED: ", at + 1)) {
      if (at == 0 || err[at - 1] == '\n') named += err.substr(at, err.find('\n', at) - at + 1);
    }
    return named;
  };
  const run_result whole = run_dravik_tree(scratch, {"-c", "../noted", "--failures=../failed"});
  const std::string whole_failed = read_whole_file(scratch.path() + "/failed");
  ASSERT_EQ(damaged(whole.err).size(), 30 * std::string("DAMAGED: t/f100\n").size());
  for (const int count : {2, 3, 7, 11, 17, 29}) {
    SCOPED_TRACE(count);
    std::string named;
    std::string failed;
    for (int k = 1; k <= count; ++k) {
      const std::string range = "--range=" + std::to_string(k) + "/" + std::to_string(count);
      const run_result part =
          run_dravik_tree(scratch, {"-c", "../noted", range, "--failures=../part"});
      named += damaged(part.err);
      failed += read_whole_file(scratch.path() + "/part");
    }
    EXPECT_EQ(named, damaged(whole.err));
    EXPECT_EQ(failed, whole_failed);
  }
}

}  // namespace
