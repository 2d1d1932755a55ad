// dravik-tree --update: the check file brought up to date with the tree, reading only the files it
// does not name, rewritten whole or left as it was; and the pairing of moved files.
//
// The seam, for the in-process cases: the link wraps openat (and openat64), to log every file
// that is opened (directories apart) and to make chosen openings fail; read, to make the reading of
// the check file fail; write, fsync and renameat, to make the writing of its update fail as a full
// or failing disk would. Each such run happens in a child process of its own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "expected_output.h"
#include "moved_files.h"
#include "run_case.h"
#include "run_dravik.h"
#include "run_in_child.h"
#include "run_process.h"

namespace {

// Armed in the child. Every file opened by openat without O_DIRECTORY is logged, one name a line,
// to the file `opens_log` when one is named. Each logging opens it anew: a worker's table holds
// none of the descriptors that other threads opened.
std::string opens_log;
// Openings that fail with `open_error`: of the name `failing_name` (opened as a directory exactly
// when `failing_directory`), or of every file when the name is empty.
int open_error = 0;
std::string failing_name;
bool failing_directory = false;
// Reads of the file with this inode fail with EIO once `read_allowance` bytes have been read, from
// its `failing_reading`th reading on (1 for the first; a reading begins with a read at offset 0).
ino_t failing_read_inode = 0;
std::size_t read_allowance = 0;
std::size_t failing_reading = 1;
std::size_t readings = 0;
// Writes fail with ENOSPC once `write_allowance` bytes have been written.
bool writes_fail = false;
std::size_t write_allowance = 0;
int fsync_error = 0;
int rename_error = 0;

mode_t mode_argument(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(arguments, int))
             : 0;
}

}  // namespace

extern "C" {
int __real_openat(int at, const char* name, int flags, ...);
int __real_openat64(int at, const char* name, int flags, ...);
ssize_t __real_read(int fd, void* data, std::size_t size);
ssize_t __real_write(int fd, const void* data, std::size_t size);
int __real_fsync(int fd);
int __real_renameat(int from_at, const char* from, int to_at, const char* to);
}

namespace {

// -1 with errno set when the opening is to fail.
int note_opening(const char* name, int flags) {
  const bool directory = (flags & O_DIRECTORY) != 0;
  if (!opens_log.empty() && !directory) {
    const std::string logged = std::string(name) + "\n";
    const int log = __real_openat(AT_FDCWD, opens_log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (log < 0 || __real_write(log, logged.data(), logged.size()) < 0) std::abort();
    close(log);
  }
  if (open_error != 0 && ((failing_name.empty() && !directory) ||
                          (failing_name == name && directory == failing_directory))) {
    errno = open_error;
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int __wrap_openat(int at, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  if (note_opening(name, flags) < 0) return -1;
  return __real_openat(at, name, flags, mode);
}

// Large-file builds of the C library call openat64 for openat.
int __wrap_openat64(int at, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  if (note_opening(name, flags) < 0) return -1;
  return __real_openat64(at, name, flags, mode);
}

ssize_t __wrap_read(int fd, void* data, std::size_t size) {
  struct stat st;
  if (failing_read_inode == 0 || fstat(fd, &st) != 0 || st.st_ino != failing_read_inode) {
    return __real_read(fd, data, size);
  }
  if (lseek(fd, 0, SEEK_CUR) == 0) ++readings;
  if (readings < failing_reading) return __real_read(fd, data, size);
  if (read_allowance == 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = __real_read(fd, data, std::min(size, read_allowance));
  if (got > 0) read_allowance -= static_cast<std::size_t>(got);
  return got;
}

ssize_t __wrap_write(int fd, const void* data, std::size_t size) {
  if (!writes_fail) return __real_write(fd, data, size);
  if (write_allowance == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t written = __real_write(fd, data, std::min(size, write_allowance));
  if (written > 0) write_allowance -= static_cast<std::size_t>(written);
  return written;
}

int __wrap_fsync(int fd) {
  if (fsync_error != 0) {
    errno = fsync_error;
    return -1;
  }
  return __real_fsync(fd);
}

int __wrap_renameat(int from_at, const char* from, int to_at, const char* to) {
  if (rename_error != 0) {
    errno = rename_error;
    return -1;
  }
  return __real_renameat(from_at, from, to_at, to);
}
}

namespace {

std::string warning(const std::string& text) {
  return "dravik-tree: WARNING: " + text + "\n";
}

std::string try_help(const std::string& message) {
  return "dravik-tree: " + message + "\nTry 'dravik-tree --help'.\n";
}

std::string kept(const std::string& list) {
  return "dravik-tree: Not updated, left as it was: " + list + "\n";
}

std::string line_of(const std::string& content, const std::string& path) {
  return line(hex_digest(content), path);
}

// The line of a file that holds its own path, as the files of the fixtures below do.
std::string own(const std::string& path) {
  return line_of(path, path);
}

// The names in `dir` that an update's new file would have: what an update must never leave.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    if (std::strstr(entry->d_name, ".new-") != nullptr) names.push_back(entry->d_name);
  }
  closedir(listing);
  return names;
}

ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// --- The pairing of moved files ---

struct pairing_case {
  const char* name;
  // Digests as one letter each: 'a' stands for the digest of "a", and so on.
  std::string added;
  std::string gone;
  std::vector<std::size_t> from;
};

void PrintTo(const pairing_case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<digest> digests_of(const std::string& letters) {
  std::vector<digest> values;
  for (const char letter : letters) {
    digest value{};
    value[0] = static_cast<std::uint8_t>(letter);
    values.push_back(value);
  }
  return values;
}

class tree_update_pairing : public ::testing::TestWithParam<pairing_case> {};

TEST_P(tree_update_pairing, pairs_one_to_one_in_order) {
  const pairing_case& c = GetParam();
  EXPECT_EQ(pair_moved_files(digests_of(c.added), digests_of(c.gone)), c.from);
}

constexpr std::size_t none = not_moved;

INSTANTIATE_TEST_SUITE_P(
    moved_files, tree_update_pairing,
    ::testing::Values(pairing_case{"nothing_on_either_side", "", "", {}},
                      pairing_case{"added_without_gone", "ab", "", {none, none}},
                      pairing_case{
                          "distinct_digests_pair_whatever_their_order", "ba", "ab", {1, 0}},
                      pairing_case{"no_digest_in_common", "ab", "cd", {none, none}},
                      // The first added of a digest with the first gone of it, and so on.
                      pairing_case{"candidates_pair_in_order", "aaa", "aa", {0, 1, none}},
                      pairing_case{"more_gone_than_added", "a", "aaa", {0}},
                      pairing_case{"digests_interleaved", "abab", "bbaa", {2, 0, 3, 1}}),
    [](const ::testing::TestParamInfo<pairing_case>& info) {
      return std::string(info.param.name);
    });

// --- Updates from the outside ---

// d/a ("a"), d/b ("abc"), d/sub/c ("c"), and their lines.
const std::vector<node> base_tree = {dir("d"), file("d/a", "a"), file("d/b", "abc"), dir("d/sub"),
                                     file("d/sub/c", "c")};
const std::string line_a = line(h_a, "d/a");
const std::string line_b = line(h_abc, "d/b");
const std::string line_c = line_of("c", "d/sub/c");
const std::string base_list = line_a + line_b + line_c;

std::vector<node> with(std::vector<node> nodes, const std::vector<node>& more) {
  nodes.insert(nodes.end(), more.begin(), more.end());
  return nodes;
}

// The same line with lower-case digits and a CR LF end.
std::string lower_crlf(const std::string& l) {
  std::string text = l.substr(0, l.size() - 1);
  std::transform(text.begin() + 3, text.begin() + 67, text.begin() + 3,
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text + "\r\n";
}

struct update_case {
  const char* name;
  // The tree and the check file.
  std::vector<node> nodes;
  std::vector<std::string> args;
  // The check file after the run.
  std::string list;
  std::string err;
  int status;
  std::string list_path = "list";
  // Standard output goes to this file of the work directory instead of being captured.
  std::string output_to = {};
  bool posix_only = false;
};

void PrintTo(const update_case& c, std::ostream* os) {
  *os << c.name;
}

class tree_update : public ::testing::TestWithParam<update_case> {};

TEST_P(tree_update, rewrites_the_list_and_reports) {
  const update_case& c = GetParam();
  if (c.posix_only && !posix_host) GTEST_SKIP() << "needs what only POSIX has";
  scratch_dir scratch;
  fifo_writers writers;
  run_case tree;
  tree.nodes = c.nodes;
  build_tree(tree, scratch, writers);
  const run_result r = run_dravik_tree(
      scratch, c.args, c.output_to.empty() ? "" : scratch.work() + "/" + c.output_to);
  // Standard output carries nothing.
  if (c.output_to.empty()) {
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(scratch.read_file(c.list_path), c.list);
  const std::string list_dir =
      c.list_path.find('/') == std::string::npos
          ? scratch.work()
          : scratch.work() + "/" + c.list_path.substr(0, c.list_path.rfind('/'));
  EXPECT_EQ(leftovers(list_dir), std::vector<std::string>{});
}

const std::string same = "same content";

INSTANTIATE_TEST_SUITE_P(
    lists, tree_update,
    ::testing::Values(
        update_case{"untouched_tree_leaves_the_list_as_it_was",
                    with(base_tree, {file("list", base_list)}),
                    {"--update=list", "d"},
                    base_list,
                    "",
                    0},
        // Never read again, a changed file keeps its line: an update never blesses a change.
        update_case{"changed_file_keeps_its_line",
                    with(base_tree, {file("d/a", "changed"), file("list", base_list)}),
                    {"--update", "list", "d"},
                    base_list,
                    "",
                    0},
        update_case{"empty_list_takes_every_file",
                    with(base_tree, {file("list", "")}),
                    {"--update=list", "d"},
                    base_list,
                    "NEW: d/a\nNEW: d/b\nNEW: d/sub/c\n",
                    0},
        // CR LF ends, lower-case digits, a tab before the path, notes: the lines generation
        // writes, and nothing else.
        update_case{
            "lines_come_out_as_generation_writes_them",
            with(base_tree, {file("list", "notes\r\n" + lower_crlf(line_a) + line_b.substr(0, 67) +
                                              "\t" + line_b.substr(68) + "\n" + line_c)}),
            {"--update=list", "d"},
            base_list,
            "",
            0},
        update_case{
            "of_lines_naming_one_path_the_first_is_kept",
            with(base_tree, {file("list", line(h_abc, "d/a") + line_b + line_a + line_c + line_a)}),
            {"--update=list", "d"},
            line(h_abc, "d/a") + line_b + line_c,
            "dravik-tree: Duplicate line left out: d/a\n"
            "dravik-tree: Duplicate line left out: d/a\n",
            0},
        // Nor can these name a file of d's walk: "dd" is another name, ".." leaves d, and a
        // path that ends in "/" names a directory.
        update_case{"lines_outside_the_paths_are_kept_in_byte_order",
                    with(base_tree, {file("list", line_c + line(h_a, "other/x") +
                                                      line(h_a, "dd/a") + line(h_a, "d/sub/") +
                                                      line(h_a, "../d/a") + line_b + line_a)}),
                    {"--update=list", "d"},
                    line(h_a, "../d/a") + line_a + line_b + line(h_a, "d/sub/") + line_c +
                        line(h_a, "dd/a") + line(h_a, "other/x"),
                    "",
                    0},
        update_case{"added_deleted_and_renamed_files",
                    with({dir("d"), file("d/a", "a"), file("d/b", "abc"), dir("d/sub"),
                          file("d/sub/c2", "c"), file("d/new", "new")},
                         {file("list", base_list + line_of("gone", "d/gone"))}),
                    {"--update=list", "d"},
                    line_a + line_b + line_of("new", "d/new") + line_of("c", "d/sub/c2"),
                    "MISSING: d/gone\nNEW: d/new\nMOVED: d/sub/c2 (from d/sub/c)\n",
                    0},
        update_case{
            "candidates_for_a_move_pair_in_byte_order",
            {dir("d"), file("d/a", "a"), file("d/y1", same), file("d/y2", same), file("d/y3", same),
             file("list", line_a + line_of(same, "d/x1") + line_of(same, "d/x2"))},
            {"--update=list", "d"},
            line_a + line_of(same, "d/y1") + line_of(same, "d/y2") + line_of(same, "d/y3"),
            "MOVED: d/y1 (from d/x1)\nMOVED: d/y2 (from d/x2)\nNEW: d/y3\n",
            0},
        update_case{
            "more_files_gone_than_added",
            {dir("d"), file("d/y1", same),
             file("list", line_of(same, "d/x1") + line_of(same, "d/x2") + line_of(same, "d/x3"))},
            {"--update=list", "d"},
            line_of(same, "d/y1"),
            "MISSING: d/x2\nMISSING: d/x3\nMOVED: d/y1 (from d/x1)\n",
            0},
        // Told by the listing, without opening anything: a link, a FIFO and a directory are no
        // longer regular files.
        update_case{"names_that_are_no_longer_regular_files_are_missing",
                    {dir("d"), file("d/a", "a"), sym_link("d/l", "a"), fifo("d/p", "abc"),
                     dir("d/s"), file("d/s/in", "in"),
                     file("list", line_a + line_of("l", "d/l") + line_of("p", "d/p") +
                                      line_of("s", "d/s"))},
                    {"--update=list", "d"},
                    line_a + line_of("in", "d/s/in"),
                    "MISSING: d/l\nMISSING: d/p\nMISSING: d/s\nNEW: d/s/in\n",
                    0,
                    "list",
                    {},
                    true},
        update_case{
            "excluded_files_are_neither_missing_nor_new",
            {dir("d"), file("d/a", "a"), file("d/y.o", "y"), dir("d/.git"), file("d/.git/new", "n"),
             file("list", line_a + line_of("g", "d/.git/cfg") + line_of("o", "d/x.o"))},
            {"--update=list", "--exclude=*.o", "--exclude=.git", "d"},
            line_of("g", "d/.git/cfg") + line_a + line_of("o", "d/x.o"),
            "",
            0},
        // A PATH that is not there (a typo, a disk not mounted) loses none of its lines.
        update_case{
            "lines_under_a_path_that_cannot_be_opened_are_kept",
            with(base_tree, {file("list", base_list + line(h_a, "nothing/x"))}),
            {"--update=list", "d", "nothing"},
            base_list + line(h_a, "nothing/x"),
            "Can't open nothing\n" + warning("1 file or directory could not be opened or read"),
            2},
        update_case{
            "name_that_no_line_can_hold",
            with(base_tree, {file("d/x\ny", "x"), file("d/new", "new"), file("list", base_list)}),
            {"--update=list", "d"},
            line_a + line_b + line_of("new", "d/new") + line_c,
            "Can't record a name with a line break: d/x\ny\nNEW: d/new\n" +
                warning("1 file is NEW") + warning("1 name could not be recorded"),
            2,
            "list",
            {},
            true},
        // Without a PATH the walk is of ".", where the check file lies.
        update_case{"the_list_itself_is_never_recorded",
                    with(base_tree, {file("list", line(h_a, "./d/a"))}),
                    {"--update=list"},
                    line(h_a, "./d/a") + line(h_abc, "./d/b") + line_of("c", "./d/sub/c"),
                    "NEW: ./d/b\nNEW: ./d/sub/c\n",
                    0},
        // A link stays a link: the file it leads to is replaced.
        update_case{"a_list_that_is_a_link_is_followed",
                    with(base_tree, {file("d/new", "new"), file("real", base_list),
                                     sym_link("alias", "real")}),
                    {"--update=alias", "d"},
                    line_a + line_b + line_of("new", "d/new") + line_c,
                    "NEW: d/new\n",
                    0,
                    "real",
                    {},
                    true},
        update_case{"nor_is_the_file_standard_output_writes_to",
                    with(base_tree, {file("d/list", base_list)}),
                    {"--update=d/list", "d"},
                    base_list,
                    "",
                    0,
                    "d/list",
                    "d/log"},
        update_case{"overlapping_paths_add_a_file_once",
                    with(base_tree, {file("d/sub/n", "n"), file("list", base_list)}),
                    {"--update=list", "d", "d/sub"},
                    base_list + line_of("n", "d/sub/n"),
                    "NEW: d/sub/n\n",
                    0},
        // The shell has emptied the list before the run: it must not pass for a first
        // generation.
        update_case{"refused_when_standard_output_is_the_list",
                    with(base_tree, {file("list", base_list)}),
                    {"--update=list", "d"},
                    "",
                    "dravik-tree: will not update 'list': standard output writes to it (a "
                    "shell's '> list' empties it before the run); nothing was written\n",
                    1,
                    "list",
                    "list"},
        update_case{"refused_when_the_list_is_no_regular_file",
                    with(base_tree, {file("list", base_list)}),
                    {"--update=d/sub", "d"},
                    base_list,
                    "dravik-tree: will not update 'd/sub': it is not a regular file; nothing "
                    "was written\n",
                    1},
        update_case{"list_that_is_not_there",
                    base_tree,
                    {"--update=nolist", "d"},
                    "",
                    "Can't open nolist\n" + kept("nolist") +
                        warning("1 file or directory could not be opened or read") +
                        warning("1 check file was not updated"),
                    2,
                    "nolist"},
        // Past a "..", where the line leads is not told by its spelling.
        update_case{"a_line_with_dot_dot_below_a_path_is_refused",
                    with(base_tree, {file("list", line_a + line(h_abc, "d/sub/../b"))}),
                    {"--update=list", "d"},
                    line_a + line(h_abc, "d/sub/../b"),
                    "dravik-tree: will not update 'list': its line for 'd/sub/../b' is under the "
                    "PATH 'd', whose walk never spells a path so; give the PATHs as the check file "
                    "spells them, or spell its lines as the walk does; nothing was written\n",
                    1},
        // The reading of check lines ends at the byte 1A: the lines after it would be taken for
        // gone, and their files for new, with the digests they have now.
        update_case{
            "a_byte_1a_before_the_end_leaves_the_list_as_it_was",
            with(base_tree, {file("d/a", "changed"), file("list", "note \x1A\n" + base_list)}),
            {"--update=list", "d"},
            "note \x1A\n" + base_list,
            "dravik-tree: A byte 1A ends the reading of list before its end\n" + kept("list") +
                warning("1 check file was not updated"),
            2},
        update_case{"a_byte_1a_that_ends_the_list_ends_it",
                    with(base_tree, {file("list", base_list + "\x1A")}),
                    {"--update=list", "d"},
                    base_list,
                    "",
                    0},
        // A PATH that is gone, as a directory that cannot be opened, loses no line.
        update_case{"a_path_that_is_gone_keeps_its_line",
                    with(base_tree, {file("list", line(h_a, "a") + base_list)}),
                    {"--update=list", "a", "d"},
                    line(h_a, "a") + base_list,
                    "Can't open a\n" + warning("1 file or directory could not be opened or read"),
                    2},
        update_case{"a_path_that_is_now_a_directory_is_missing",
                    {dir("p"), file("p/x", "x"), file("list", line(h_a, "p"))},
                    {"--update=list", "p"},
                    line_of("x", "p/x"),
                    "MISSING: p\nNEW: p/x\n",
                    0},
        // Made with -L, updated without: what lies below the link is not known to be gone, as
        // below a directory on another file system with -x.
        update_case{
            "lines_below_a_link_not_followed_are_kept",
            with(base_tree, {dir("e"), file("e/x", "x"), sym_link("d/l", "../e"),
                             file("list", line_a + line_b + line_of("x", "d/l/x") + line_c)}),
            {"--update=list", "d"},
            line_a + line_b + line_of("x", "d/l/x") + line_c,
            "",
            0,
            "list",
            {},
            true},
        update_case{"update_and_check_exclude_each_other",
                    with(base_tree, {file("list", base_list)}),
                    {"-c", "--update=list"},
                    base_list,
                    try_help("option '--update' cannot be used with '--check'"),
                    1},
        update_case{"one_list_at_a_time",
                    with(base_tree, {file("list", base_list)}),
                    {"--update=list", "--update=list", "d"},
                    base_list,
                    try_help("option '--update' takes one check file"),
                    1}),
    [](const ::testing::TestParamInfo<update_case>& info) { return std::string(info.param.name); });

// Lines out of order are sorted before the first of each path is kept: the sort must keep the
// order of the lines that name one path, or a later, wrong line would pass for the first.
TEST(tree_update_duplicates, of_lines_out_of_order_that_name_one_path_the_first_is_kept) {
  scratch_dir scratch;
  scratch.make_dir("d");
  std::string fresh;
  std::vector<std::string> reversed;
  for (int i = 0; i < 40; ++i) {
    const std::string path = "d/f" + std::to_string(10 + i);
    scratch.write_file(path, path);
    fresh += own(path);
    reversed.insert(reversed.begin(), own(path));
  }
  std::string list;
  for (const std::string& l : reversed) list += l;
  std::string duplicates;
  for (int i = 0; i < 8; ++i) {
    list += line_of("wrong " + std::to_string(i), "d/f30");
    duplicates += "dravik-tree: Duplicate line left out: d/f30\n";
  }
  scratch.write_file("list", list);
  const run_result r = run_dravik_tree(scratch, {"--update=list", "d"});
  EXPECT_EQ(r.err, duplicates);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(scratch.read_file("list"), fresh);
}

// --- The spelling of the paths ---

// d's lines made by generation with the PATH spelled one way, then d/a changed and d/new added,
// and an update with the PATHs spelled another way. A line that the walk would spell otherwise
// would be MISSING and its file NEW with its digest of now, or its file would get a second line:
// the update is refused, with the spelling to give. Given so, the update keeps d/a's old line and
// adds d/new spelled as the lines are.
struct spelling_case {
  const char* name;
  std::string made_with;
  std::vector<std::string> updated_with;
  // The reason of the refusal; empty where the PATHs spell the lines as they are.
  std::string reason;
  std::vector<std::string> then_with;
};

void PrintTo(const spelling_case& c, std::ostream* os) {
  *os << c.name;
}

std::string refusal(const std::string& reason) {
  return "dravik-tree: will not update 'list': " + reason + "; nothing was written\n";
}

class tree_update_spelling : public ::testing::TestWithParam<spelling_case> {};

TEST_P(tree_update_spelling, a_line_spelled_otherwise_than_the_walk_spells_it_refuses_the_update) {
  const spelling_case& c = GetParam();
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("d/sub");
  scratch.write_file("d/a", "a");
  scratch.write_file("d/b", "abc");
  scratch.write_file("d/sub/c", "c");
  const run_result made = run_dravik_tree(scratch, {c.made_with});
  ASSERT_EQ(made.status, 0) << made.err;
  scratch.write_file("list", made.out);
  scratch.write_file("d/a", "changed");
  scratch.write_file("d/new", "new");

  const auto update = [&](const std::vector<std::string>& paths) {
    std::vector<std::string> args = {"--update=list"};
    args.insert(args.end(), paths.begin(), paths.end());
    run_result r = run_dravik_tree(scratch, args);
    EXPECT_EQ(r.out, "");
    return r;
  };
  run_result updated = update(c.updated_with);
  if (!c.reason.empty()) {
    EXPECT_EQ(updated.err, refusal(c.reason));
    EXPECT_EQ(updated.status, 1);
    EXPECT_EQ(scratch.read_file("list"), made.out);
    updated = update(c.then_with);
  }
  // The lines in their order, d/a's first, and the prefix of their paths.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < made.out.size();) {
    const std::size_t end = made.out.find('\n', at) + 1;
    lines.push_back(made.out.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(lines.size(), 3u);
  const std::string prefix = lines[0].substr(68, lines[0].size() - 70);
  EXPECT_EQ(updated.err, "NEW: " + prefix + "new\n");
  EXPECT_EQ(updated.status, 0);
  EXPECT_EQ(scratch.read_file("list"),
            lines[0] + lines[1] + line_of("new", prefix + "new") + lines[2]);
}

INSTANTIATE_TEST_SUITE_P(
    spellings, tree_update_spelling,
    ::testing::Values(
        spelling_case{"a_dot_component",
                      "d/.",
                      {"d"},
                      "its line for 'd/./a' is under the PATH 'd', whose walk spells it 'd/a'; "
                      "give the PATH as 'd/.', as the check file spells it",
                      {"d/."}},
        // Without the refusal, d//sub/c would be MOVED to d/sub/c.
        spelling_case{"an_empty_component",
                      "d//",
                      {"d"},
                      "its line for 'd//a' is under the PATH 'd', whose walk spells it 'd/a'; "
                      "give the PATH as 'd//', as the check file spells it",
                      {"d//"}},
        spelling_case{"a_leading_dot",
                      "./d",
                      {"d"},
                      "its line for './d/a' is under the PATH 'd', whose walk spells it 'd/a'; "
                      "give the PATH as './d', as the check file spells it",
                      {"./d"}},
        spelling_case{"a_path_with_a_leading_dot",
                      "d",
                      {"./d"},
                      "its line for 'd/a' is under the PATH './d', whose walk spells it './d/a'; "
                      "give the PATH as 'd', as the check file spells it",
                      {"d"}},
        spelling_case{"no_path",
                      "d",
                      {},
                      "its line for 'd/a' is under the PATH '.', whose walk spells it './d/a'; "
                      "give the PATHs as the check file spells them, or spell its lines as the "
                      "walk does",
                      {"d"}},
        spelling_case{"one_of_overlapping_paths",
                      "d",
                      {"d", "./d/sub"},
                      "its line for 'd/sub/c' is under the PATH './d/sub', whose walk spells it "
                      "'./d/sub/c'; give the PATH as 'd/sub', as the check file spells it",
                      {"d", "d/sub"}},
        // The walk of "d/" spells its paths as that of "d" does.
        spelling_case{"a_trailing_separator", "d/", {"d"}, "", {}},
        spelling_case{"the_same_spelling", "./d", {"./d"}, "", {}}),
    [](const ::testing::TestParamInfo<spelling_case>& info) {
      return std::string(info.param.name);
    });

// The standard streams: a shell that sends standard error to the check file has emptied it, and
// one that reads standard input from it would have the update replace what the run reads.
TEST(tree_update_streams, a_list_that_a_standard_stream_reads_or_writes_is_refused) {
  scratch_dir scratch;
  if (!shell_starts(scratch)) GTEST_SKIP() << "no shell for the redirections here";
  scratch.make_dir("d");
  scratch.write_file("d/a", "a");
  scratch.write_file("list", line_a);
  const std::string refused_stderr =
      refusal("standard error writes to it (a shell's '2> list' empties it before the run)");
  const run_result emptied = run_program(
      "/bin/sh", scratch, {"-c", "exec \"$0\" --update=list d 2>list", dravik_tree_path()});
  EXPECT_EQ(emptied.status, 1);
  // Only the refusal, which went to it.
  EXPECT_EQ(scratch.read_file("list"), refused_stderr);

  scratch.write_file("list", line_a);
  const run_result read = run_program(
      "/bin/sh", scratch, {"-c", "exec \"$0\" --update=list d <list", dravik_tree_path()});
  EXPECT_EQ(read.err, refusal("standard input reads from it"));
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(scratch.read_file("list"), line_a);
}

// --- Updates in-process, through the seam ---

// d holds a, b, sub/c and sub/e; the check file lists/list their lines, made by generation.
class tree_update_seam : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"d", "d/sub", "lists"}) scratch.make_dir(d);
    for (const char* f : {"d/a", "d/b", "d/sub/c", "d/sub/e"}) scratch.write_file(f, f);
    const run_result made = run_dravik_tree(scratch, {"d"});
    ASSERT_EQ(made.status, 0) << made.err;
    original = made.out;
    scratch.write_file("lists/list", original);
  }

  // Runs the update with `jobs` threads after `arm`; the names of the files it opened come in
  // `opened`, sorted.
  run_result run_update(const std::string& jobs, const std::function<void()>& arm) {
    const std::string log = scratch.path() + "/opens";
    run_result r = run_tree_in_child(scratch, {"-j", jobs, "--update=lists/list", "d"}, [&] {
      const int created = __real_openat(AT_FDCWD, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (created < 0) std::abort();
      close(created);
      opens_log = log;
      arm();
    });
    const std::vector<std::string> names = sorted_lines(read_whole_file(log));
    opened = std::set<std::string>(names.begin(), names.end());
    return r;
  }

  std::string list() const { return scratch.read_file("lists/list"); }

  scratch_dir scratch;
  std::string original;
  std::set<std::string> opened;
};

TEST_F(tree_update_seam, an_untouched_tree_opens_no_file_and_leaves_the_list_as_it_was) {
  const ino_t before = inode_of(scratch.work() + "/lists/list");
  for (const char* jobs : {"1", "8"}) {
    const run_result r = run_update(jobs, [] {});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(opened, std::set<std::string>{}) << jobs;
    EXPECT_EQ(list(), original);
    // Not even written again.
    EXPECT_EQ(inode_of(scratch.work() + "/lists/list"), before);
  }
}

TEST_F(tree_update_seam, a_changed_tree_gives_a_fresh_generation_reading_only_the_new_files) {
  std::remove((scratch.work() + "/d/b").c_str());
  std::rename((scratch.work() + "/d/sub/c").c_str(), (scratch.work() + "/d/c2").c_str());
  scratch.write_file("d/new", "new");
  scratch.write_file("d/sub/new2", "new2");
  const run_result fresh = run_dravik_tree(scratch, {"d"});
  ASSERT_EQ(fresh.status, 0);
  std::string first_err;
  for (const char* jobs : {"1", "8"}) {
    scratch.write_file("lists/list", original);
    const run_result r = run_update(jobs, [] {});
    EXPECT_EQ(r.err, "MISSING: d/b\nMOVED: d/c2 (from d/sub/c)\nNEW: d/new\nNEW: d/sub/new2\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(list(), fresh.out) << jobs;
    EXPECT_EQ(opened, (std::set<std::string>{"c2", "new", "new2"}));
  }
}

// A file that cannot be read gets no line, so that the next update tries it again.
TEST_F(tree_update_seam, a_new_file_that_cannot_be_opened_gets_no_line) {
  scratch.write_file("d/new", "new");
  scratch.write_file("d/sub/more", "more");
  const run_result r = run_update("4", [] {
    open_error = EACCES;
    failing_name = "new";
  });
  EXPECT_EQ(r.err, "Can't open d/new\nNEW: d/sub/more\n" +
                       warning("1 file or directory could not be opened or read") +
                       warning("1 file is NEW"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(list(), own("d/a") + own("d/b") + own("d/sub/c") + own("d/sub/e") +
                        line_of("more", "d/sub/more"));
}

// What lies in a directory that could not be listed is not known to be gone.
TEST_F(tree_update_seam, lines_under_a_directory_that_cannot_be_opened_are_kept) {
  std::remove((scratch.work() + "/d/sub/c").c_str());
  scratch.write_file("d/new", "new");
  const run_result r = run_update("4", [] {
    open_error = EACCES;
    failing_name = "sub";
    failing_directory = true;
  });
  EXPECT_EQ(r.err, "Can't open d/sub\nNEW: d/new\n" +
                       warning("1 file or directory could not be opened or read") +
                       warning("1 file is NEW"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(list(),
            own("d/a") + own("d/b") + line_of("new", "d/new") + own("d/sub/c") + own("d/sub/e"));
}

// An update reads its check file a second time to see whether it holds the new lines already, and
// then writes nothing. A read that fails there tells nothing: the bytes compared before it, or all
// of them, are no proof, and the check file is written anew from its first, whole reading.
TEST_F(tree_update_seam, a_failed_second_reading_of_the_list_is_no_proof_that_it_holds_the_lines) {
  for (const bool changed : {false, true}) {
    scratch.write_file("lists/list", original);
    std::string fresh = original;
    if (changed) {
      scratch.write_file("d/sub/new", "new");
      fresh += line_of("new", "d/sub/new");
    }
    const std::string path = scratch.work() + "/lists/list";
    const ino_t before = inode_of(path);
    const run_result r = run_update("4", [&] {
      failing_read_inode = before;
      failing_reading = 2;
      // Before the end of the lines kept when the tree changed; all of them when it did not.
      read_allowance = changed ? 100 : original.size();
    });
    EXPECT_EQ(r.err, changed ? "NEW: d/sub/new\n" : "") << changed;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(list(), fresh);
    EXPECT_NE(inode_of(path), before) << changed;
  }
}

// Whatever fails, the check file is left exactly as it was, and no new file is left beside it.
struct failure_case {
  const char* name;
  std::function<void(const std::string& list)> arm;
  std::string err;
  int status;
};

void PrintTo(const failure_case& c, std::ostream* os) {
  *os << c.name;
}

class tree_update_failure : public tree_update_seam,
                            public ::testing::WithParamInterface<failure_case> {};

const std::string unwritten_summary =
    warning("1 file is NEW") + warning("1 check file was not updated");

TEST_P(tree_update_failure, leaves_the_list_as_it_was) {
  const failure_case& c = GetParam();
  scratch.write_file("d/new", "new");
  const std::string path = scratch.work() + "/lists/list";
  const run_result r = run_update("4", [&] { c.arm(path); });
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(list(), original);
  EXPECT_EQ(leftovers(scratch.work() + "/lists"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    writes, tree_update_failure,
    ::testing::Values(
        failure_case{"full_disk",
                     [](const std::string&) {
                       writes_fail = true;
                       write_allowance = 100;
                     },
                     "NEW: d/new\ndravik-tree: Can't write the update of lists/list: No space "
                     "left on device\n" +
                         kept("lists/list") + unwritten_summary,
                     2},
        failure_case{"flush_to_disk_fails", [](const std::string&) { fsync_error = EIO; },
                     "NEW: d/new\ndravik-tree: Can't write the update of lists/list: "
                     "Input/output error\n" +
                         kept("lists/list") + unwritten_summary,
                     2},
        failure_case{"rename_fails", [](const std::string&) { rename_error = EACCES; },
                     "NEW: d/new\ndravik-tree: Can't write the update of lists/list: "
                     "Permission denied\n" +
                         kept("lists/list") + unwritten_summary,
                     2},
        // Part of a check file is never taken for the whole: its other lines would be MISSING.
        failure_case{"list_that_cannot_be_read_to_its_end",
                     [](const std::string& list) {
                       failing_read_inode = inode_of(list);
                       read_allowance = 80;
                     },
                     "Can't read lists/list\n" + kept("lists/list") +
                         warning("1 file or directory could not be opened or read") +
                         warning("1 check file was not updated"),
                     2},
        failure_case{"memory_that_runs_out",
                     [](const std::string&) {
                       open_error = ENOMEM;
                       failing_name.clear();
                     },
                     "Out of memory!", 4}),
    [](const ::testing::TestParamInfo<failure_case>& info) {
      return std::string(info.param.name);
    });

// --- Real file systems, in a mount namespace of their own ---

// Runs `script` with sh in a mount namespace of its own, in the work directory; "$0" is
// dravik-tree. Skips where that cannot be.
run_result in_mount_namespace(const scratch_dir& scratch, const std::string& script) {
  if (geteuid() != 0) return run_result{};
  const run_result probe = run_program("/usr/bin/unshare", scratch, {"-m", "/bin/true"});
  if (probe.status != 0) return run_result{};
  return run_program("/usr/bin/unshare", scratch,
                     {"-m", "/bin/sh", "-c", script, dravik_tree_path()});
}

// A disk that is full indeed: a tmpfs of one page holds the check file and nothing more.
TEST(tree_update_file_systems, a_full_disk_leaves_the_list_as_it_was) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("lists");
  scratch.write_file("d/a", "a");
  scratch.write_file("d/new", "new");
  scratch.write_file("list", line(h_a, "d/a"));
  const run_result r = in_mount_namespace(
      scratch,
      "mount -t tmpfs -o size=4k none lists && cp list lists/list && "
      "head -c 4096 /dev/zero >lists/filler 2>/dev/null; "
      "\"$0\" --update=lists/list d; status=$?; cmp -s list lists/list && ls lists >listing; "
      "exit $status");
  if (r.status == -1) GTEST_SKIP() << "needs root and a mount namespace";
  EXPECT_EQ(r.err,
            "NEW: d/new\ndravik-tree: Can't write the update of lists/list: No space left "
            "on device\n" +
                kept("lists/list") + unwritten_summary);
  EXPECT_EQ(r.status, 2);
  // Unchanged, and alone with the filler.
  EXPECT_EQ(scratch.read_file("listing"), "filler\nlist\n");
}

// -x: what lies on another file system is outside the walk, so its lines are kept.
TEST(tree_update_file_systems, lines_on_another_file_system_are_kept_with_x) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("d/mnt");
  scratch.write_file("d/a", "a");
  const std::string list = line(h_a, "d/a") + line_of("in", "d/mnt/inside");
  scratch.write_file("list", list);
  const run_result r =
      in_mount_namespace(scratch, "mount -t tmpfs none d/mnt && exec \"$0\" -x --update=list d");
  if (r.status == -1) GTEST_SKIP() << "needs root and a mount namespace";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(scratch.read_file("list"), list);
}

}  // namespace
