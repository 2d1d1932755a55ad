// The audit against check files in every order: a check file that is a regular file is compared
// with the walk as a stream, one on a FIFO through the paths kept in memory, and both must give
// the same bytes, with one thread or eight, and report as NEW exactly the walked files that no
// check line names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_dravik.h"
#include "run_process.h"

namespace {

using lines = std::vector<std::string>;

// A tree whose names sort awkwardly: a directory "a" beside the files "a b", "a-", "a.txt" and
// "a0" (the directory sorts as "a/"), names with spaces, a leading "-", bytes that are not UTF-8,
// and a few levels.
void make_tree(const scratch_dir& scratch) {
  for (const char* d :
       {"t", "t/a", "t/a/c", "t/-d", "t/with space", "t/z", "t/z/deep", "t/z/deep/er"})
    scratch.make_dir(d);
  const lines names = {"t/a/x",
                       "t/a/b",
                       "t/a/c/z",
                       "t/a/ lead",
                       "t/a/-dash",
                       "t/a.txt",
                       "t/a-",
                       "t/a b",
                       "t/a0",
                       "t/A",
                       "t/_",
                       "t/with space/in side",
                       "t/\xff\xfe.bin",
                       "t/\xc3\xa9t\xc3\xa9",
                       "t/-d/-",
                       "t/-d/--"};
  for (const std::string& name : names) scratch.write_file(name, name);
  for (int i = 0; i < 20; ++i) {
    scratch.write_file("t/-d/f" + std::to_string(i), std::to_string(i));
    scratch.write_file("t/z/deep/er/f" + std::to_string(i % 10) + std::to_string(i),
                       std::to_string(i * 7));
  }
}

// What the check files hold, made from the check lines of the whole tree in byte order.
using list_maker = std::function<std::string(const lines& sorted)>;

std::string joined(const lines& l) {
  std::string text;
  for (const std::string& one : l) text += one;
  return text;
}

// The lines whose index `keep` accepts.
lines picked(const lines& l, const std::function<bool(std::size_t)>& keep) {
  lines kept;
  for (std::size_t i = 0; i < l.size(); ++i)
    if (keep(i)) kept.push_back(l[i]);
  return kept;
}

// Without the first, the last and a few between: files that are then NEW.
lines with_gaps(const lines& l) {
  return picked(l, [&](std::size_t i) { return i != 0 && i % 7 != 3 && i + 1 != l.size(); });
}

lines shuffled(lines l, unsigned seed) {
  std::mt19937 random(seed);
  std::shuffle(l.begin(), l.end(), random);
  return l;
}

std::string check_line_for(const std::string& path) {
  return line(hex_digest(path), path);
}

struct audit_case {
  const char* name;
  // Each check file's name and what it holds.
  std::vector<std::pair<std::string, list_maker>> lists;
  lines roots;
  int status = 2;
};

void PrintTo(const audit_case& c, std::ostream* os) {
  *os << c.name;
}

const list_maker all = [](const lines& l) { return joined(l); };
const list_maker gaps = [](const lines& l) { return joined(with_gaps(l)); };

lines descending_file_roots() {
  lines roots;
  for (int i = 19; i >= 0; --i)
    roots.push_back("t/z/deep/er/f" + std::to_string(i % 10) + std::to_string(i));
  return roots;
}

const audit_case audit_cases[] = {
    {"untouched", {{"list", all}}, {"t"}, 0},
    {"lines_missing_first_last_and_between", {{"list", gaps}}, {"t"}},
    {"a_few_lines_out_of_order",
     {{"list",
       [](const lines& l) {
         lines out = with_gaps(l);
         std::swap(out[2], out[3]);
         std::swap(out[10], out[20]);
         std::rotate(out.begin() + 25, out.begin() + 30, out.end());
         return joined(out);
       }}},
     {"t"}},
    // More runs than are streamed: the later lines are kept in memory.
    {"reversed",
     {{"list",
       [](const lines& l) {
         lines out = with_gaps(l);
         std::reverse(out.begin(), out.end());
         return joined(out);
       }}},
     {"t"}},
    {"shuffled",
     {{"list", [](const lines& l) { return joined(shuffled(with_gaps(l), 7)); }}},
     {"t"}},
    {"two_check_files_in_order",
     {{"one",
       [](const lines& l) { return joined(picked(l, [&](std::size_t i) { return i < 20; })); }},
      {"two",
       [](const lines& l) {
         return joined(picked(with_gaps(l), [&](std::size_t i) { return i >= 20; }));
       }}},
     {"t"}},
    {"two_check_files_in_reverse",
     {{"one",
       [](const lines& l) {
         return joined(picked(with_gaps(l), [&](std::size_t i) { return i >= 20; }));
       }},
      {"two",
       [](const lines& l) { return joined(picked(l, [&](std::size_t i) { return i < 20; })); }}},
     {"t"}},
    {"two_check_files_interleaved",
     {{"one",
       [](const lines& l) {
         return joined(picked(with_gaps(l), [&](std::size_t i) { return i % 2 == 0; }));
       }},
      {"two",
       [](const lines& l) {
         return joined(picked(l, [&](std::size_t i) { return i % 2 == 1; }));
       }}},
     {"t"}},
    // Paths before, among and after the tree's, a directory's among them, and some that a
    // prefix of the tree's paths would match.
    {"paths_outside_the_audited_tree",
     {{"list",
       [](const lines& l) {
         lines out = with_gaps(l);
         for (const char* path : {"s/x", "t", "t/", "t/a", "t/a/", "t/a/x/", "t/a0 ", "u", "./t/A"})
           out.push_back(check_line_for(path));
         std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
           return a.substr(68) < b.substr(68);
         });
         return joined(out);
       }}},
     {"t"}},
    {"every_line_twice",
     {{"list",
       [](const lines& l) {
         std::string text;
         for (const std::string& one : with_gaps(l)) text += one + one;
         return text;
       }}},
     {"t"}},
    {"the_same_check_file_twice", {{"list", gaps}, {"again", gaps}}, {"t"}},
    {"a_root_within_a_root", {{"list", gaps}}, {"t/a", "t", "t/a/c"}},
    // The same paths walked again, the root spelled another way.
    {"the_same_tree_twice", {{"list", gaps}}, {"t", "t/"}},
    {"roots_out_of_order", {{"list", gaps}}, {"t/z", "t/a.txt", "t/a", "t/-d", "t/a-"}},
    // More returns to paths before the last than are read again.
    {"many_file_roots_in_descending_order", {{"list", gaps}}, descending_file_roots()},
    {"check_file_inside_the_tree", {{"t/a/list", gaps}}, {"t"}},
    {"empty_check_file", {{"list", [](const lines&) { return std::string(); }}}, {"t/a"}},
};

// The paths of the check lines in `text`.
std::set<std::string> named_paths(const std::string& text) {
  std::set<std::string> paths;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) paths.insert(l.substr(68));
  return paths;
}

std::string new_lines_of(const std::string& err) {
  std::string text;
  std::istringstream in(err);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("NEW: ", 0) == 0) text += l + "\n";
  return text;
}

class audit_orders : public ::testing::TestWithParam<audit_case> {};

TEST_P(audit_orders, streamed_and_kept_paths_give_the_same_bytes_on_any_number_of_threads) {
  const audit_case& c = GetParam();
  scratch_dir scratch;
  make_tree(scratch);
  const run_result made = run_dravik_tree(scratch, {"t"});
  ASSERT_EQ(made.status, 0) << made.err;
  lines sorted;
  std::istringstream in(made.out);
  for (std::string l; std::getline(in, l);) sorted.push_back(l + "\n");

  // What the audit must report: each root's files in walk order, those no line names, each once
  // where roots overlap.
  std::set<std::string> named;
  std::vector<std::pair<std::string, std::string>> lists;
  for (const auto& [name, maker] : c.lists) {
    lists.push_back({name, maker(sorted)});
    const std::set<std::string> paths = named_paths(lists.back().second);
    named.insert(paths.begin(), paths.end());
  }
  std::string expected_new;
  std::set<std::string> reported;
  for (const std::string& root : c.roots) {
    const run_result walked = run_dravik_tree(scratch, {"-j1", root});
    for (const std::string& path : named_paths(walked.out))
      if (named.count(path) == 0 && reported.insert(path).second)
        expected_new += "NEW: " + path + "\n";
  }

  std::vector<std::string> args = {"-c"};
  for (const auto& list : lists) args.push_back(list.first);
  for (const std::string& root : c.roots) args.push_back("--audit=" + root);

  run_result first;
  bool have_first = false;
  for (const bool on_fifo : {false, true}) {
    for (const char* jobs : {"-j1", "-j8"}) {
      fifo_writers writers;
      for (const auto& [name, text] : lists) {
        std::remove((scratch.work() + "/" + name).c_str());
        if (on_fifo) {
          scratch.make_fifo(name);
          writers.start(scratch.work() + "/" + name, text);
        } else {
          scratch.write_file(name, text);
        }
      }
      std::vector<std::string> run_args = args;
      run_args.insert(run_args.begin(), jobs);
      const run_result r = run_dravik_tree(scratch, run_args);
      const std::string how = std::string(on_fifo ? "fifo " : "file ") + jobs;
      EXPECT_EQ(new_lines_of(r.err), expected_new) << how;
      if (!have_first) {
        first = r;
        have_first = true;
        continue;
      }
      EXPECT_EQ(r.out, first.out) << how;
      EXPECT_EQ(r.err, first.err) << how;
      EXPECT_EQ(r.status, first.status) << how;
    }
  }
  EXPECT_EQ(first.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(tree_audit, audit_orders, ::testing::ValuesIn(audit_cases),
                         [](const ::testing::TestParamInfo<audit_case>& info) {
                           return std::string(info.param.name);
                         });

// Audits with the check file "list" holding `list`, as a regular file and on a FIFO, with one
// thread and with eight: each gives `out`, `err` and `status`.
void expect_audit(const scratch_dir& scratch, const std::string& list,
                  const std::vector<std::string>& roots, const std::string& out,
                  const std::string& err, int status) {
  for (const bool on_fifo : {false, true}) {
    for (const char* jobs : {"-j1", "-j8"}) {
      fifo_writers writers;
      std::remove((scratch.work() + "/list").c_str());
      if (on_fifo) {
        scratch.make_fifo("list");
        writers.start(scratch.work() + "/list", list);
      } else {
        scratch.write_file("list", list);
      }
      std::vector<std::string> args = {jobs, "-c", "list"};
      for (const std::string& root : roots) args.push_back("--audit=" + root);
      const run_result r = run_dravik_tree(scratch, args);
      const std::string how = std::string(on_fifo ? "fifo " : "file ") + jobs;
      EXPECT_EQ(r.out, out) << how;
      EXPECT_EQ(r.err, err) << how;
      EXPECT_EQ(r.status, status) << how;
    }
  }
}

// The OK lines of the check lines in `list`.
std::string ok_lines(const std::string& list) {
  std::string out;
  std::istringstream in(list);
  for (std::string l; std::getline(in, l);) out += "OK: " + l.substr(68) + "\n";
  return out;
}

// The path that the walk of `root` gives to `rest` below it.
std::string join(const std::string& root, const std::string& rest) {
  return (root.back() == '/' ? root : root + "/") + rest;
}

// A root spelled otherwise than the check lines ("./t" for lines of "t", "t" for lines of "t/."):
// the lines that name its files, lexically, are found, and only a new file is NEW, spelled as the
// walk of the root spells it.
TEST(tree_audit, a_root_spelled_otherwise_finds_the_lines_that_name_its_files) {
  const std::vector<std::pair<std::string, std::string>> spellings = {
      {"t", "./t"}, {"t", "t/."}, {"t", "t//"}, {"./t", "t"}, {"t/.", "t"}, {"t//", "t/"}};
  for (const auto& [made_with, audited_as] : spellings) {
    scratch_dir scratch;
    scratch.make_dir("t");
    scratch.make_dir("t/sub");
    scratch.write_file("t/a", "a");
    scratch.write_file("t/sub/b", "b");
    const run_result made = run_dravik_tree(scratch, {made_with});
    ASSERT_EQ(made.status, 0) << made.err;
    scratch.write_file("t/sub/new", "new");
    const std::string new_path = join(audited_as, "sub/new");
    SCOPED_TRACE(made_with + " audited as " + audited_as);
    expect_audit(scratch, made.out, {audited_as}, ok_lines(made.out),
                 "NEW: " + new_path + "\n" + tree_warning("1 file is NEW"), 2);
  }
}

// Roots that overlap: what both walks meet is reported and counted once, by the first walk that
// meets it, whichever root lies in the other and however either is spelled.
TEST(tree_audit, overlapping_roots_report_each_file_once) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.make_dir("t/sub");
  scratch.write_file("t/a", "a");
  scratch.write_file("t/sub/b", "b");
  const run_result made = run_dravik_tree(scratch, {"t"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::rename((scratch.work() + "/t/a").c_str(), (scratch.work() + "/t/sub/a2").c_str());
  scratch.write_file("t/sub/new", "new");
  scratch.make_link("t/sub/link", "b");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"t", "t/sub"}, "t/sub/"}, {{"t/sub", "t"}, "t/sub/"}, {{"./t/sub", "t/", "t"}, "./t/sub/"}};
  for (const auto& [roots, prefix] : cases) {
    SCOPED_TRACE(roots.front());
    expect_audit(scratch, made.out, roots, "OK: t/sub/b\n",
                 "Can't open t/a\n" + failed("t/a", h_a, zeros) + "MOVED: " + prefix +
                     "a2 (from t/a)\nNEW: " + prefix + "new\n" + tree_warning("1 line FAILED") +
                     tree_warning("1 file is NEW") + tree_warning("1 file was MOVED") +
                     tree_warning("1 link was not followed"),
                 2);
  }
}

// Generation and update cannot record such a name; were it NEW, it would be NEW on every audit.
TEST(tree_audit, a_name_that_no_check_line_can_hold_is_told_as_generation_tells_it) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.write_file("t/a", "a");
  scratch.write_file("t/x\ny", "x");
  const run_result made = run_dravik_tree(scratch, {"t"});
  ASSERT_EQ(made.err, "Can't record a name with a line break: t/x\ny\n" +
                          tree_warning("1 name could not be recorded"));
  expect_audit(scratch, made.out, {"t"}, "OK: t/a\n",
               "Can't record a name with a line break: t/x\ny\n" +
                   tree_warning("1 name could not be recorded"),
               2);
}

// More new files than wait for the check at once: the check is held up behind a slow first file
// for longer than the window lasts, the walk beside it is held while its new files wait, and every
// one comes after the check lines, in walk order, as the walk after a check on a FIFO gives them.
TEST(tree_audit, more_new_files_than_wait_for_the_check_keep_their_order) {
  scratch_dir scratch;
  scratch.make_dir("t");
  for (const char* d : {"t/a", "t/b"}) {
    scratch.make_dir(d);
    for (int i = 0; i < 4500; ++i) scratch.write_file(std::string(d) + "/" + std::to_string(i), "");
  }
  // 64 MiB of zeros, sparse, so that it costs no disk but takes a while to digest.
  const int big = open((scratch.work() + "/big").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(big, 0);
  ASSERT_EQ(ftruncate(big, off_t{64} << 20), 0);
  close(big);
  const run_result made = run_dravik_tree(scratch, {"big", "t"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string list;
  std::string expected_new;
  std::istringstream in(made.out);
  std::size_t index = 0;
  for (std::string l; std::getline(in, l); ++index) {
    if (index % 2 == 0) {
      list += l + "\n";
    } else {
      expected_new += "NEW: " + l.substr(68) + "\n";
    }
  }
  for (const bool on_fifo : {false, true}) {
    fifo_writers writers;
    std::remove((scratch.work() + "/list").c_str());
    if (on_fifo) {
      scratch.make_fifo("list");
      writers.start(scratch.work() + "/list", list);
    } else {
      scratch.write_file("list", list);
    }
    const run_result r = run_dravik_tree(scratch, {"-j8", "-c", "list", "--audit=t"});
    const std::string how = on_fifo ? "fifo" : "file";
    EXPECT_EQ(r.err.substr(0, expected_new.size()), expected_new) << how;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4501) << how;
    // New files fail an audit.
    EXPECT_EQ(r.status, 2) << how;
  }
}

// The audit reads a streamed check file again at the walk, but only as far as the lines the check
// read from it: lines added in between are not the check's, nor do they push out the lines of the
// check file that follows it in the same run. A FIFO read between the two holds the run until the
// first has had lines added that name the last files of the walk.
TEST(tree_audit, lines_added_to_a_check_file_after_its_check_are_not_audited) {
  scratch_dir scratch;
  make_tree(scratch);
  const run_result made = run_dravik_tree(scratch, {"t"});
  ASSERT_EQ(made.status, 0) << made.err;
  lines sorted;
  std::istringstream in(made.out);
  for (std::string l; std::getline(in, l);) sorted.push_back(l + "\n");
  const lines added(sorted.end() - 2, sorted.end());
  sorted.resize(sorted.size() - 2);
  const auto half = static_cast<std::ptrdiff_t>(sorted.size() / 2);
  scratch.write_file("list", joined(lines(sorted.begin(), sorted.begin() + half)));
  scratch.write_file("list2", joined(lines(sorted.begin() + half, sorted.end())));
  scratch.make_fifo("p");

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    alarm(60);
    const int p = open((scratch.work() + "/p").c_str(), O_WRONLY);
    const int list = open((scratch.work() + "/list").c_str(), O_WRONLY | O_APPEND);
    const std::string more = joined(added);
    const std::string other = check_line_for("t/A");
    const bool written =
        p >= 0 && list >= 0 && write(list, more.data(), more.size()) == ssize_t(more.size()) &&
        close(list) == 0 && write(p, other.data(), other.size()) == ssize_t(other.size());
    _exit(written && close(p) == 0 ? 0 : 1);
  }
  const run_result r = run_dravik_tree(scratch, {"-c", "list", "p", "list2", "--audit=t"});
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(new_lines_of(r.err), "NEW: " + added[0].substr(68, added[0].size() - 69) + "\n" +
                                     "NEW: " + added[1].substr(68, added[1].size() - 69) + "\n");
  EXPECT_EQ(r.status, 2);
}

// A file that the audit finds new with the digest of a check line whose file is gone is reported
// as moved from it, in place of NEW; the check lines are reported as dravik -c reports them.
// Files of one digest pair in byte order, one to one: of two files with the content of the one
// gone, the first in byte order is the moved one, the other is new.
TEST(tree_audit, files_moved_are_told_from_files_new) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("d/sub");
  for (const auto& f : std::vector<std::pair<std::string, std::string>>{
           {"d/a1", "same"}, {"d/a2", "same"}, {"d/b", "unique"}, {"d/sub/c", "c"}}) {
    scratch.write_file(f.first, f.second);
  }
  const run_result made = run_dravik_tree(scratch, {"d"});
  ASSERT_EQ(made.status, 0);
  scratch.write_file("list", made.out);
  for (const char* gone : {"d/a1", "d/a2", "d/b", "d/sub/c"}) {
    std::remove((scratch.work() + "/" + gone).c_str());
  }
  for (const auto& f : std::vector<std::pair<std::string, std::string>>{{"d/z1", "same"},
                                                                        {"d/z2", "same"},
                                                                        {"d/y", "unique"},
                                                                        {"d/w", "unique"},
                                                                        {"d/n", "new"}}) {
    scratch.write_file(f.first, f.second);
  }
  std::string check_part;
  for (const auto& gone : std::vector<std::pair<std::string, std::string>>{
           {"d/a1", "same"}, {"d/a2", "same"}, {"d/b", "unique"}, {"d/sub/c", "c"}}) {
    check_part +=
        "Can't open " + gone.first + "\n" + failed(gone.first, hex_digest(gone.second), zeros);
  }
  const std::string expected = check_part + "NEW: d/n\nMOVED: d/w (from d/b)\nNEW: d/y\n" +
                               "MOVED: d/z1 (from d/a1)\nMOVED: d/z2 (from d/a2)\n" +
                               tree_warning("4 lines FAILED") +
                               // d/sub/c alone: the others were MOVED.
                               tree_warning("1 file or directory could not be opened or read") +
                               tree_warning("2 files are NEW") + tree_warning("3 files were MOVED");
  for (const char* jobs : {"-j1", "-j8"}) {
    const run_result r = run_dravik_tree(scratch, {jobs, "-c", "list", "--audit=d"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expected) << jobs;
    EXPECT_EQ(r.status, 2);
  }
}

// What a changed tree looks like against the check file made before.
TEST(tree_audit, added_changed_deleted_and_renamed_files) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("d/sub");
  for (const char* name : {"d/a", "d/b", "d/c", "d/sub/e", "d/sub/f"})
    scratch.write_file(name, name);
  const run_result made = run_dravik_tree(scratch, {"d"});
  ASSERT_EQ(made.status, 0) << made.err;
  scratch.write_file("list", made.out);

  const run_result untouched = run_dravik_tree(scratch, {"-c", "list", "--audit=d"});
  EXPECT_EQ(untouched.out, "OK: d/a\nOK: d/b\nOK: d/c\nOK: d/sub/e\nOK: d/sub/f\n");
  EXPECT_EQ(untouched.err, "");
  EXPECT_EQ(untouched.status, 0);
  const run_result quiet = run_dravik_tree(scratch, {"-qc", "list", "--audit=d"});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, 0);

  scratch.write_file("d/b", "changed");
  std::remove((scratch.work() + "/d/c").c_str());
  std::rename((scratch.work() + "/d/sub/e").c_str(), (scratch.work() + "/d/sub/e2").c_str());
  scratch.write_file("d/new", "new");
  if (posix_host) scratch.make_link("d/link", "a");
  const run_result r = run_dravik_tree(scratch, {"-c", "list", "--audit", "d"});
  EXPECT_EQ(r.out, "OK: d/a\nOK: d/sub/f\n");
  EXPECT_EQ(r.err, failed("d/b", hex_digest("d/b"), hex_digest("changed")) + "Can't open d/c\n" +
                       failed("d/c", hex_digest("d/c"), zeros) + "Can't open d/sub/e\n" +
                       failed("d/sub/e", hex_digest("d/sub/e"), zeros) + "NEW: d/new\n" +
                       "MOVED: d/sub/e2 (from d/sub/e)\n" + tree_warning("3 lines FAILED") +
                       // d/c alone: d/sub/e was MOVED.
                       tree_warning("1 file or directory could not be opened or read") +
                       tree_warning("1 file is NEW") + tree_warning("1 file was MOVED") +
                       (posix_host ? tree_warning("1 link was not followed") : ""));
  EXPECT_EQ(r.status, 2);
}

// Every line of the check files counts, whatever check file names it, and paths are compared by
// their lexical spelling: the same tree named another way finds the same lines.
TEST(tree_audit, paths_compare_lexically_across_check_files) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.write_file("d/a", "a");
  scratch.write_file("d/b", "abc");
  scratch.write_file("one", line(h_a, "d/a"));
  scratch.write_file("two", "notes\n" + line(h_abc, "d/b"));
  const run_result both = run_dravik_tree(scratch, {"-c", "one", "two", "--audit=d"});
  EXPECT_EQ(both.out, "OK: d/a\nOK: d/b\n");
  EXPECT_EQ(both.err, "");
  EXPECT_EQ(both.status, 0);

  const run_result other_spelling = run_dravik_tree(scratch, {"-c", "one", "--audit=./d"});
  EXPECT_EQ(other_spelling.err, "NEW: ./d/b\n" + tree_warning("1 file is NEW"));
  EXPECT_EQ(other_spelling.status, 2);

  const run_result missing_root = run_dravik_tree(scratch, {"-c", "one", "--audit=nothing"});
  EXPECT_EQ(missing_root.err, "Can't open nothing\n" +
                                  tree_warning("1 file or directory could not be opened or read"));
  EXPECT_EQ(missing_root.status, 2);
}

}  // namespace
