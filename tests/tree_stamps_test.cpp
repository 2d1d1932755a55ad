// dravik-tree --stamps and --update --refresh: the note of each file's size and modification time
// above its check line, read past by every check, kept by an update, and the evidence on which
// --refresh reads a kept line's file again.
//
// The seam, for the in-process cases: the link wraps read, to make the reading of one file fail,
// or to make it grow while it is read. Each such run happens in a child process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "file_note.h"
#include "run_dravik.h"
#include "run_in_child.h"

namespace {

// Armed in the child: reads of the file with this inode fail with EIO, or with `grow` its first
// read first appends a byte to it, as a writer still writing would.
ino_t seam_inode = 0;
bool grow = false;
std::atomic<bool> grown{false};

}  // namespace

extern "C" {
ssize_t __real_read(int fd, void* data, std::size_t size);

ssize_t __wrap_read(int fd, void* data, std::size_t size) {
  struct stat st;
  if (seam_inode == 0 || fstat(fd, &st) != 0 || st.st_ino != seam_inode) {
    return __real_read(fd, data, size);
  }
  if (!grow) {
    errno = EIO;
    return -1;
  }
  if (!grown.exchange(true)) {
    // The descriptor is read-only, and may be in a worker's own table: the byte goes in through
    // the thread's name for it.
    const std::string self = "/proc/thread-self/fd/" + std::to_string(fd);
    const int writer = open(self.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const char more = 'x';
    if (writer < 0 || write(writer, &more, 1) != 1) std::abort();
    close(writer);
  }
  return __real_read(fd, data, size);
}
}

namespace {

// Every file of the fixtures gets this time, so that the notes are known before the run.
constexpr std::time_t fixed_seconds = 1767225600;  // 2026-01-01T00:00:00Z
constexpr long fixed_nanoseconds = 500000000;

void set_time(const scratch_dir& scratch, const std::string& relative, std::time_t seconds,
              long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, (scratch.work() + "/" + relative).c_str(), times, 0), 0);
}

// d/a ("a"), d/b ("abc"), d/sub/c ("c"), all at the fixed time.
void make_tree(const scratch_dir& scratch) {
  scratch.make_dir("d");
  scratch.make_dir("d/sub");
  for (const auto& [path, content] : std::vector<std::pair<std::string, std::string>>{
           {"d/a", "a"}, {"d/b", "abc"}, {"d/sub/c", "c"}}) {
    scratch.write_file(path, content);
    set_time(scratch, path, fixed_seconds, fixed_nanoseconds);
  }
}

std::string note(std::uint64_t size, std::time_t seconds = fixed_seconds,
                 long nanoseconds = fixed_nanoseconds) {
  return note_line_text({size, static_cast<std::int64_t>(seconds) * 1000000000 + nanoseconds});
}

std::string noted(const std::string& content, const std::string& path) {
  return note(content.size()) + line(hex_digest(content), path);
}

// The lines of `text` that are no notes.
std::string without_notes(const std::string& text) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string l = text.substr(at, end == std::string::npos ? end : end + 1 - at);
    if (l.compare(0, 2, "#:") != 0) kept += l;
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return kept;
}

std::string warning(const std::string& text) {
  return "dravik-tree: WARNING: " + text + "\n";
}

const std::string stamped_list = noted("a", "d/a") + noted("abc", "d/b") + noted("c", "d/sub/c");

TEST(tree_stamps, generation_writes_each_note_above_its_line_and_without_the_option_as_before) {
  scratch_dir scratch;
  make_tree(scratch);
  for (const char* jobs : {"1", "8"}) {
    const run_result stamped = run_dravik_tree(scratch, {"-j", jobs, "--stamps", "d"});
    EXPECT_EQ(stamped.out, stamped_list);
    EXPECT_EQ(stamped.err, "");
    EXPECT_EQ(stamped.status, 0);
    const run_result plain = run_dravik_tree(scratch, {"-j", jobs, "d"});
    EXPECT_EQ(plain.out, without_notes(stamped_list));
    EXPECT_EQ(plain.status, 0);
  }
}

TEST(tree_stamps, options_that_need_another) {
  scratch_dir scratch;
  make_tree(scratch);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--refresh", "d"}, "option '--refresh' needs '--update'"},
      {{"-c", "--refresh", "list"}, "option '--refresh' needs '--update'"},
      {{"-c", "--stamps", "list"}, "option '--stamps' cannot be used with '--check'"},
  };
  for (const auto& c : cases) {
    const run_result r = run_dravik_tree(scratch, c.args);
    EXPECT_EQ(r.err, "dravik-tree: " + c.message + "\nTry 'dravik-tree --help'.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
  }
}

// What is done to the tree after its check file was made, and the check of that file.
struct check_case {
  const char* name;
  // Run after the check file is made.
  void (*change)(const scratch_dir&);
};

void PrintTo(const check_case& c, std::ostream* os) {
  *os << c.name;
}

class tree_stamps_check : public ::testing::TestWithParam<check_case> {};

// dravik-tree's standard error without what only notes can tell: the DAMAGED lines and the
// summary's count of FAILED files as noted and written since.
std::string without_classification(const std::string& err) {
  std::istringstream in(err);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("DAMAGED: ", 0) == 0 || line.find(" DAMAGED: ") != std::string::npos ||
        line.find(" written since noted") != std::string::npos) {
      continue;
    }
    kept += line + "\n";
  }
  return kept;
}

// Notes are read past: each check gives, byte for byte, what it gives for the file without them;
// dravik-tree's closing summary adds what the notes tell of a FAILED file, and only that.
TEST_P(tree_stamps_check, a_file_with_notes_checks_as_the_same_file_without_them) {
  scratch_dir scratch;
  make_tree(scratch);
  // Notes that are no notes of the line below them stand among them too.
  scratch.write_file("with", "#: size=1 modified=garbage\n" + stamped_list + note(9));
  scratch.write_file("without", without_notes(stamped_list));
  GetParam().change(scratch);
  for (const bool tree : {false, true}) {
    for (const char* how : {"-c", "-cq"}) {
      const auto check = [&](const std::string& list) {
        return tree ? run_dravik_tree(scratch, {how, list}) : run_dravik(scratch, {how, list});
      };
      const run_result with = check("with");
      const run_result without = check("without");
      EXPECT_EQ(with.out, without.out) << tree << how;
      EXPECT_EQ(tree ? without_classification(with.err) : with.err, without.err) << tree << how;
      EXPECT_EQ(with.status, without.status) << tree << how;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    checks, tree_stamps_check,
    ::testing::Values(
        check_case{"all_ok", [](const scratch_dir&) {}},
        check_case{"one_failed", [](const scratch_dir& s) { s.write_file("d/a", "b"); }},
        check_case{"one_gone",
                   [](const scratch_dir& s) { std::remove((s.work() + "/d/b").c_str()); }}),
    [](const ::testing::TestParamInfo<check_case>& info) { return std::string(info.param.name); });

struct refresh_case {
  const char* name;
  void (*change)(const scratch_dir&);
  // The check file before the update, and the update's arguments after --update=list.
  std::string list;
  std::vector<std::string> args;
  // The check file after it, and what it reports.
  std::string after;
  std::string err;
};

void PrintTo(const refresh_case& c, std::ostream* os) {
  *os << c.name;
}

class tree_stamps_refresh : public ::testing::TestWithParam<refresh_case> {};

TEST_P(tree_stamps_refresh, takes_in_what_the_notes_tell_and_nothing_else) {
  const refresh_case& c = GetParam();
  scratch_dir scratch;
  make_tree(scratch);
  c.change(scratch);
  for (const char* jobs : {"1", "8"}) {
    scratch.write_file("list", c.list);
    std::vector<std::string> args = {"-j", jobs, "--update=list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = run_dravik_tree(scratch, args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err) << jobs;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(scratch.read_file("list"), c.after) << jobs;
  }
}

const std::string edited_a = note(6, fixed_seconds + 60, 0) + line(hex_digest("edited"), "d/a");
const std::string edit_warning =
    warning("1 kept line names a file written since its note (--refresh reads it again)");

void edit_a(const scratch_dir& s) {
  s.write_file("d/a", "edited");
  set_time(s, "d/a", fixed_seconds + 60, 0);
}

INSTANTIATE_TEST_SUITE_P(
    updates, tree_stamps_refresh,
    ::testing::Values(
        refresh_case{"untouched_tree_reads_nothing_and_keeps_every_note",
                     [](const scratch_dir&) {},
                     stamped_list,
                     {"--refresh", "d"},
                     stamped_list,
                     ""},
        refresh_case{"changed_size_and_time_are_read_again",
                     edit_a,
                     stamped_list,
                     {"--refresh", "d"},
                     edited_a + noted("abc", "d/b") + noted("c", "d/sub/c"),
                     "CHANGED: d/a\n" + warning("1 file was CHANGED")},
        refresh_case{"changed_size_alone_is_read_again",
                     [](const scratch_dir& s) {
                       s.write_file("d/b", "abcd");
                       set_time(s, "d/b", fixed_seconds, fixed_nanoseconds);
                     },
                     stamped_list,
                     {"--refresh", "d"},
                     noted("a", "d/a") + noted("abcd", "d/b") + noted("c", "d/sub/c"),
                     "CHANGED: d/b\n" + warning("1 file was CHANGED")},
        refresh_case{"changed_time_alone_is_read_again",
                     [](const scratch_dir& s) {
                       s.write_file("d/b", "xyz");
                       set_time(s, "d/b", fixed_seconds, fixed_nanoseconds + 1);
                     },
                     stamped_list,
                     {"--refresh", "d"},
                     noted("a", "d/a") + note(3, fixed_seconds, fixed_nanoseconds + 1) +
                         line(hex_digest("xyz"), "d/b") + noted("c", "d/sub/c"),
                     "CHANGED: d/b\n" + warning("1 file was CHANGED")},
        // Bytes changed under an unchanged size and time are no edit: the check finds them.
        refresh_case{"same_size_and_time_are_not_read",
                     [](const scratch_dir& s) {
                       s.write_file("d/b", "xyz");
                       set_time(s, "d/b", fixed_seconds, fixed_nanoseconds);
                     },
                     stamped_list,
                     {"--refresh", "d"},
                     stamped_list,
                     ""},
        refresh_case{"without_refresh_an_edit_is_counted_not_taken_in",
                     edit_a,
                     stamped_list,
                     {"d"},
                     stamped_list,
                     edit_warning},
        refresh_case{"a_line_without_a_note_is_never_read",
                     edit_a,
                     without_notes(noted("a", "d/a")) + noted("abc", "d/b") + noted("c", "d/sub/c"),
                     {"--refresh", "d"},
                     without_notes(noted("a", "d/a")) + noted("abc", "d/b") + noted("c", "d/sub/c"),
                     ""},
        refresh_case{"a_list_without_notes_gets_none",
                     [](const scratch_dir& s) { s.write_file("d/new", "n"); },
                     without_notes(stamped_list),
                     {"--refresh", "d"},
                     without_notes(noted("a", "d/a") + noted("abc", "d/b") + noted("n", "d/new") +
                                   noted("c", "d/sub/c")),
                     "NEW: d/new\n"},
        refresh_case{"stamps_give_new_files_notes_in_a_list_without_them",
                     [](const scratch_dir& s) {
                       s.write_file("d/new", "n");
                       set_time(s, "d/new", fixed_seconds, fixed_nanoseconds);
                     },
                     without_notes(stamped_list),
                     {"--stamps", "d"},
                     without_notes(noted("a", "d/a") + noted("abc", "d/b")) + noted("n", "d/new") +
                         without_notes(noted("c", "d/sub/c")),
                     "NEW: d/new\n"},
        refresh_case{"a_moved_file_keeps_its_note_with_its_stamp_now",
                     [](const scratch_dir& s) {
                       std::rename((s.work() + "/d/a").c_str(), (s.work() + "/d/z").c_str());
                       set_time(s, "d/z", fixed_seconds + 1, 0);
                     },
                     stamped_list,
                     {"--refresh", "d"},
                     noted("abc", "d/b") + noted("c", "d/sub/c") + note(1, fixed_seconds + 1, 0) +
                         line(hex_digest("a"), "d/z"),
                     "MOVED: d/z (from d/a)\n"}),
    [](const ::testing::TestParamInfo<refresh_case>& info) {
      return std::string(info.param.name);
    });

// The check file being rewritten is never read as a file of the tree, even when a line names it.
TEST(tree_stamps_refresh_list, a_line_that_names_the_check_file_itself_is_kept_unread) {
  scratch_dir scratch;
  make_tree(scratch);
  const std::string list = noted("a", "d/a") + noted("abc", "d/b") + note(1) +
                           line(std::string(64, '0'), "d/list") + noted("c", "d/sub/c");
  scratch.write_file("d/list", list);
  const run_result r = run_dravik_tree(scratch, {"--update=d/list", "--refresh", "d"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(scratch.read_file("d/list"), list);
}

// --- Through the seam ---

ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct seam_case {
  const char* name;
  // Whether d/b has been written since its note, and whether its reads grow it.
  bool edited;
  bool growing;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  // The check file after the run, when it is an update.
  std::string after;
};

void PrintTo(const seam_case& c, std::ostream* os) {
  *os << c.name;
}

class tree_stamps_seam : public ::testing::TestWithParam<seam_case> {};

TEST_P(tree_stamps_seam, reads_only_on_evidence_and_never_records_a_mix) {
  const seam_case& c = GetParam();
  scratch_dir scratch;
  make_tree(scratch);
  scratch.write_file("list", stamped_list);
  if (c.edited) set_time(scratch, "d/b", fixed_seconds + 60, 0);
  const ino_t inode = inode_of(scratch.work() + "/d/b");
  const run_result r = run_tree_in_child(scratch, c.args, [&] {
    seam_inode = inode;
    grow = c.growing;
  });
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  if (!c.after.empty()) {
    EXPECT_EQ(scratch.read_file("list"), c.after);
  }
}

const std::string zero_line = line(std::string(64, '0'), "d/b");

INSTANTIATE_TEST_SUITE_P(
    seams, tree_stamps_seam,
    ::testing::Values(
        // Reads of d/b fail: a refresh that read it would say so.
        seam_case{"a_file_as_its_note_says_is_not_read",
                  false,
                  false,
                  {"--update=list", "--refresh", "d"},
                  "",
                  "",
                  0,
                  stamped_list},
        seam_case{"a_file_read_again_that_cannot_be_read_keeps_its_line",
                  true,
                  false,
                  {"--update=list", "--refresh", "d"},
                  "",
                  "Can't read d/b\n" + warning("1 file or directory could not be opened or read"),
                  2,
                  stamped_list},
        seam_case{"a_file_growing_while_read_again_keeps_its_line",
                  true,
                  true,
                  {"--update=list", "--refresh", "d"},
                  "",
                  "Can't read d/b\n" + warning("1 file or directory could not be opened or read"),
                  2,
                  stamped_list},
        seam_case{"a_file_growing_while_read_is_not_recorded_from_a_mix",
                  false,
                  true,
                  {"--stamps", "d"},
                  noted("a", "d/a") + zero_line + noted("c", "d/sub/c"),
                  "Can't read d/b\n" + warning("1 file or directory could not be opened or read"),
                  2,
                  ""}),
    [](const ::testing::TestParamInfo<seam_case>& info) { return std::string(info.param.name); });

// --- The merge of a sharded run's parts ---

TEST(tree_stamps_merge, the_parts_of_a_run_with_notes_merge_into_its_bytes) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.make_dir("t/sub dir");
  scratch.make_dir("parts");
  // Names whose byte order differs from a line's: a space, a byte above 7F, a prefix of another.
  const std::vector<std::string> names = {
      "a", "a b", "a-b", "ab", "sub dir/x", "sub dir/x y", "\xc3\xa9", "z", "Z", "0", "~", "a.b"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    scratch.write_file("t/" + names[i], std::string(i, 'x'));
  }
  const run_result whole = run_dravik_tree(scratch, {"--stamps", "t"});
  ASSERT_EQ(whole.status, 0);
  for (const int n : {1, 2, 3, 7}) {
    std::vector<std::string> args = {"--merge"};
    for (int k = 1; k <= n; ++k) {
      const std::string part = "parts/" + std::to_string(n) + "." + std::to_string(k);
      const run_result r = run_dravik_tree(
          scratch, {"--stamps", "--shard=" + std::to_string(k) + "/" + std::to_string(n), "t"},
          scratch.work() + "/" + part);
      ASSERT_EQ(r.status, 0) << r.err;
      args.push_back(part);
    }
    const run_result merged = run_dravik_tree(scratch, args);
    EXPECT_EQ(merged.out, whole.out) << n;
    EXPECT_EQ(merged.err, "") << n;
    EXPECT_EQ(merged.status, 0) << n;
  }
}

TEST(tree_stamps_merge, refuses_what_would_not_be_the_whole) {
  const std::string a = noted("a", "d/a");
  const std::string b = noted("b", "d/b");
  const std::string c = line(hex_digest("c"), "d/c");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> parts;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      // A line that is neither note nor check line is left out, and so is a note above it.
      {"other_lines_left_out",
       {{"p1", "# heading\n" + note(4) + "text\n" + c}, {"p2", b + a}},
       {"p1"},
       c,
       "",
       0},
      {"interleaved", {{"p1", a + c}, {"p2", b}}, {"p1", "p2"}, a + b + c, "", 0},
      {"empty_part", {{"p1", ""}, {"p2", b}}, {"p1", "p2"}, b, "", 0},
      {"out_of_order",
       {{"p1", a + c}, {"p2", b + a}},
       {"p1", "p2"},
       a + b,
       "dravik-tree: Not in the byte order of its paths: p2, line 4: d/a; merged no further\n",
       2},
      {"one_path_twice",
       {{"p1", a + a}},
       {"p1"},
       a,
       "dravik-tree: Not in the byte order of its paths: p1, line 4: d/a; merged no further\n",
       2},
      // A line longer than one read of 2047 bytes counts once, however many pieces it takes.
      {"a_long_line_counts_once",
       {{"p1",
         line(hex_digest("z"), "d/z" + std::string(2100, 'x')) + line(hex_digest("a"), "d/a")}},
       {"p1"},
       line(hex_digest("z"), "d/z" + std::string(1976, 'x')),
       "dravik-tree: Not in the byte order of its paths: p1, line 2: d/a; merged no further\n",
       2},
      {"a_part_missing", {{"p1", a}}, {"p1", "gone"}, "", "Can't open gone\n", 2},
      {"no_part",
       {},
       {},
       "",
       "dravik-tree: option '--merge' needs a PART\nTry 'dravik-tree --help'.\n",
       1},
  };
  for (const auto& c : cases) {
    scratch_dir scratch;
    for (const auto& [path, content] : c.parts) scratch.write_file(path, content);
    std::vector<std::string> args = {"--merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = run_dravik_tree(scratch, args);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

}  // namespace
