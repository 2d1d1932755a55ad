// What dravik-tree does on Windows alone: hidden and system files and directories walked like any
// other, "\" in a PATH kept as typed while the names below it are joined with "/", paths of any
// length where dravik stops at 259 characters, names that the ANSI functions rewrite, and CR LF
// line ends on both streams.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_dravik.h"
#include "run_process.h"
#include "windows_files.h"

namespace {

TEST(tree_windows, hidden_and_system_files_and_directories_are_walked) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.make_dir("t/hid");
  scratch.write_file("t/hid/inner", "abc");
  scratch.write_file("t/h.txt", "a");
  scratch.write_file("t/s.txt", "abc");
  scratch.write_file("t/plain", "");
  set_attributes(scratch, "t\\hid", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  set_attributes(scratch, "t\\h.txt", FILE_ATTRIBUTE_HIDDEN);
  set_attributes(scratch, "t\\s.txt", FILE_ATTRIBUTE_SYSTEM);

  const run_result r = run_dravik_tree(scratch, {"t"});
  EXPECT_EQ(r.out, line(h_a, "t/h.txt") + line(h_abc, "t/hid/inner") + line(h_empty, "t/plain") +
                       line(h_abc, "t/s.txt"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  scratch.write_file("list", r.out);
  const run_result audited = run_dravik_tree(scratch, {"-c", "list", "--audit=t"});
  EXPECT_EQ(audited.out, "OK: t/h.txt\nOK: t/hid/inner\nOK: t/plain\nOK: t/s.txt\n");
  EXPECT_EQ(audited.err, "");
  EXPECT_EQ(audited.status, 0);
}

TEST(tree_windows, a_path_keeps_its_backslashes_and_names_below_it_join_with_slash) {
  scratch_dir scratch;
  scratch.make_dir("sub");
  scratch.make_dir("sub/in");
  scratch.write_file("sub/in/x.txt", "a");
  scratch.write_file("sub/y", "abc");

  const run_result r = run_dravik_tree(scratch, {"sub\\in", "sub\\", ".\\sub/in\\x.txt"});
  EXPECT_EQ(r.out, line(h_a, "sub\\in/x.txt") + line(h_a, "sub\\in/x.txt") + line(h_abc, "sub\\y") +
                       line(h_a, ".\\sub/in\\x.txt"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  scratch.write_file("list", r.out);
  const run_result checked = run_dravik(scratch, {"-c", "list"});
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 0);
}

// Exclusions leave out hidden and system entries like any other; a path pattern is matched
// below a PATH that ends in "\", and an audit leaves out the same.
TEST(tree_windows, exclusions_below_a_path_written_with_a_backslash) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.make_dir("t/cache");
  scratch.make_dir("t/in");
  scratch.write_file("t/keep.txt", "abc");
  scratch.write_file("t/cache/x", "a");
  scratch.write_file("t/in/skip.o", "a");
  scratch.write_file("t/in/ok", "a");
  set_attributes(scratch, "t\\cache", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  const std::vector<std::string> excludes = {"--exclude=cache", "--exclude=in/*.o"};
  std::vector<std::string> args = excludes;
  args.push_back("t\\");
  const run_result r = run_dravik_tree(scratch, args);
  EXPECT_EQ(r.out, line(h_a, "t\\in/ok") + line(h_abc, "t\\keep.txt"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  scratch.write_file("list", r.out);
  scratch.write_file("t/cache/new", "a");
  set_attributes(scratch, "t\\cache\\new", FILE_ATTRIBUTE_HIDDEN);
  args = excludes;
  for (const char* a : {"-c", "list", "--audit=t\\"}) args.push_back(a);
  const run_result audited = run_dravik_tree(scratch, args);
  EXPECT_EQ(audited.out, "OK: t\\in/ok\nOK: t\\keep.txt\n");
  EXPECT_EQ(audited.err, "");
  EXPECT_EQ(audited.status, 0);
}

// Makes "t" and twelve directories of 50 characters in it, one in the other, and returns the
// deepest: a file's path there is past 600 characters, more than twice what the ANSI file
// functions take, and its absolute path more than that. `fourth` gets the fourth directory.
std::string make_deep_tree(const scratch_dir& scratch, std::string& fourth) {
  std::string deep = "t";
  scratch.make_dir(deep);
  for (char level = 'a'; level < 'a' + 12; ++level) {
    deep += "/" + std::string(50, level);
    scratch.make_dir(deep);
    if (level == 'd') {
      fourth = deep;
    }
  }
  return deep;
}

TEST(tree_windows, paths_of_any_length_are_walked_recorded_updated_and_verified) {
  scratch_dir scratch;
  std::string fourth;
  const std::string deepest = make_deep_tree(scratch, fourth);
  const std::string deep = deepest + "/z.txt";
  const std::string middle = fourth + "/0.txt";
  ASSERT_GT(deep.size(), 600u);
  write_long_file(scratch.work() + "/" + deep, "abc");
  write_long_file(scratch.work() + "/" + middle, "a");
  const std::string recorded = line(h_a, middle) + line(h_abc, deep);

  const run_result r = run_dravik_tree(scratch, {"t", "-j", "2"});
  EXPECT_EQ(r.out, recorded);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // From an absolute PATH with a drive, typed with "\": printed as typed, the names below
  // joined with "/".
  std::string root = scratch.work() + "\\t";
  std::replace(root.begin(), root.end(), '/', '\\');
  const run_result absolute = run_dravik_tree(scratch, {root});
  EXPECT_EQ(absolute.out, line(h_a, root + middle.substr(1)) + line(h_abc, root + deep.substr(1)));
  EXPECT_EQ(absolute.err, "");
  EXPECT_EQ(absolute.status, 0);

  scratch.write_file("list", recorded);
  const run_result checked = run_dravik_tree(scratch, {"-c", "list", "--audit=t"});
  EXPECT_EQ(checked.out, "OK: " + middle + "\nOK: " + deep + "\n");
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 0);

  scratch.write_file("wrong", line(h_abc, middle) + line(h_a, deep));
  const run_result failing = run_dravik_tree(scratch, {"-c", "wrong"});
  EXPECT_EQ(failing.err, failed(middle, h_abc, h_a) + failed(deep, h_a, h_abc) +
                             "dravik-tree: WARNING: 2 lines FAILED\n");
  EXPECT_EQ(failing.status, 2);

  // dravik keeps to 259 characters.
  const run_result by_dravik = run_dravik(scratch, {"-c", "list"});
  EXPECT_EQ(by_dravik.out, "OK: " + middle + "\n");
  EXPECT_EQ(by_dravik.err, "Can't open " + deep + "\n" + failed(deep, h_abc, zeros));
  EXPECT_EQ(by_dravik.status, 2);

  // An update adds a file as deep, in the byte order of the paths, and its check file verifies.
  const std::string added = deepest + "/new.txt";
  write_long_file(scratch.work() + "/" + added, "a");
  const run_result updated = run_dravik_tree(scratch, {"--update=list", "t"});
  EXPECT_EQ(updated.err, "NEW: " + added + "\n");
  EXPECT_EQ(updated.status, 0);
  EXPECT_EQ(scratch.read_file("list"),
            crlf(line(h_a, middle) + line(h_a, added) + line(h_abc, deep)));
  const run_result rechecked = run_dravik_tree(scratch, {"-c", "list", "--audit=t"});
  EXPECT_EQ(rechecked.out, "OK: " + middle + "\nOK: " + added + "\nOK: " + deep + "\n");
  EXPECT_EQ(rechecked.err, "");
  EXPECT_EQ(rechecked.status, 0);
}

// The names that the ANSI functions rewrite (a trailing dot or space dropped, a device's name
// taken for the device) are reached as the directory stores them, since the walk opens each
// file by the long form of its path.
TEST(tree_windows, names_that_only_the_long_form_reaches_are_walked_as_stored) {
  scratch_dir scratch;
  scratch.make_dir("t");
  const std::vector<std::string> names = {"t/nul.txt", "t/x.", "t/y "};
  write_long_file(scratch.work() + "/" + names[0], "a");
  write_long_file(scratch.work() + "/" + names[1], "abc");
  write_long_file(scratch.work() + "/" + names[2], "a");

  const run_result r = run_dravik_tree(scratch, {"t"});
  EXPECT_EQ(r.out, line(h_a, names[0]) + line(h_abc, names[1]) + line(h_a, names[2]));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A check file named without wildcards is one file, read and rewritten at any length; a pattern
// is expanded by dravik's rules, which take no pattern of more than 259 characters.
TEST(tree_windows, a_check_file_of_any_length_is_read_and_updated_and_a_long_pattern_refused) {
  scratch_dir scratch;
  std::string fourth;
  const std::string deepest = make_deep_tree(scratch, fourth);
  const std::string deep = deepest + "/z.txt";
  write_long_file(scratch.work() + "/" + deep, "abc");
  const std::string list = deepest + "/in.chk";
  write_long_file(scratch.work() + "/" + list, line(h_abc, deep));

  const run_result named = run_dravik_tree(scratch, {"-c", list});
  EXPECT_EQ(named.out, "OK: " + deep + "\n");
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(named.status, 0);

  write_long_file(scratch.work() + "/" + deepest + "/new.txt", "a");
  const run_result updated = run_dravik_tree(scratch, {"--update=" + list, "t"});
  EXPECT_EQ(updated.err, "NEW: " + deepest + "/new.txt\n");
  EXPECT_EQ(updated.status, 0);
  EXPECT_EQ(read_long_file(scratch.work() + "/" + list),
            crlf(line(h_a, deepest + "/new.txt") + line(h_abc, deep)));

  const std::string pattern = deepest + "/in.ch?";
  const run_result matched = run_dravik_tree(scratch, {"-c", pattern});
  EXPECT_EQ(matched.out, "");
  EXPECT_EQ(matched.err, "Can't open " + pattern + "\n" + no_lines(pattern) +
                             tree_warning("1 file or directory could not be opened or read"));
  EXPECT_EQ(matched.status, 2);

  // dravik keeps to 259 characters for the check file too.
  const run_result by_dravik = run_dravik(scratch, {"-c", list});
  EXPECT_EQ(by_dravik.out, "");
  EXPECT_EQ(by_dravik.err, "Can't open " + list + "\n" + no_lines(list));
  EXPECT_EQ(by_dravik.status, 2);
}

// Known by its index and the volume of the walk's root, the check file being written is never
// recorded.
TEST(tree_windows, the_file_that_standard_output_writes_to_is_not_recorded) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.make_dir("t/in");
  scratch.write_file("t/in/a", "abc");
  process_options options;
  options.out_path = scratch.work() + "\\t\\in\\list";
  options.err_path = scratch.path() + "\\err";
  const int status = run_process(dravik_tree_path(), {"t"}, scratch.work(), options);
  EXPECT_EQ(read_whole_file(options.out_path), crlf(line(h_abc, "t/in/a")));
  EXPECT_EQ(read_whole_file(options.err_path), "");
  EXPECT_EQ(status, 0);
}

TEST(tree_windows, every_line_ends_in_cr_lf) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.write_file("t/a", "abc");
  process_options options;
  options.out_path = scratch.path() + "\\out";
  options.err_path = scratch.path() + "\\err";
  const int made = run_process(dravik_tree_path(), {"t", "gone"}, scratch.work(), options);
  EXPECT_EQ(read_whole_file(options.out_path), crlf(line(h_abc, "t/a")));
  EXPECT_EQ(read_whole_file(options.err_path),
            crlf("Can't open gone\n"
                 "dravik-tree: WARNING: 1 file or directory could not be opened or read\n"));
  EXPECT_EQ(made, 2);

  scratch.write_file("list", line(h_a, "t/a"));
  const int checked =
      run_process(dravik_tree_path(), {"-c", "list", "--audit=t"}, scratch.work(), options);
  EXPECT_EQ(read_whole_file(options.out_path), "");
  EXPECT_EQ(read_whole_file(options.err_path),
            crlf(failed("t/a", h_a, h_abc) + "dravik-tree: WARNING: 1 line FAILED\n"));
  EXPECT_EQ(checked, 2);

  const int bad = run_process(dravik_tree_path(), {"--nope"}, scratch.work(), options);
  EXPECT_EQ(read_whole_file(options.err_path),
            crlf("dravik-tree: unrecognized option '--nope'\nTry 'dravik-tree --help'.\n"));
  EXPECT_EQ(bad, 1);
}

// An update writes its check file as generation's standard output does, with CR LF ends, hidden
// files among its lines; it refuses a check file that standard output writes to.
// A hidden file that holds what a file gone held is a move, in the audit and in the update.
TEST(tree_windows, an_update_writes_cr_lf_lines_and_refuses_its_own_output) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.write_file("t/a", "abc");
  scratch.write_file("t/gone", "a");
  scratch.write_file("list", line(h_abc, "t/a") + line(h_a, "t/gone"));
  std::remove((scratch.work() + "\\t\\gone").c_str());
  scratch.write_file("t/h.txt", "a");
  set_attributes(scratch, "t\\h.txt", FILE_ATTRIBUTE_HIDDEN);
  for (const char* jobs : {"-j1", "-j4"}) {
    const run_result audited = run_dravik_tree(scratch, {jobs, "-c", "list", "--audit=t"});
    EXPECT_EQ(audited.out, "OK: t/a\n") << jobs;
    EXPECT_EQ(audited.err, "Can't open t/gone\n" + failed("t/gone", h_a, zeros) +
                               "MOVED: t/h.txt (from t/gone)\n" + tree_warning("1 line FAILED") +
                               tree_warning("1 file was MOVED"))
        << jobs;
    EXPECT_EQ(audited.status, 2) << jobs;
  }
  const run_result r = run_dravik_tree(scratch, {"--update=list", "t"});
  EXPECT_EQ(r.err, "MOVED: t/h.txt (from t/gone)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(scratch.read_file("list"), crlf(line(h_abc, "t/a") + line(h_a, "t/h.txt")));

  const run_result refused =
      run_dravik_tree(scratch, {"--update=list", "t"}, scratch.work() + "\\list");
  EXPECT_EQ(refused.err,
            "dravik-tree: will not update 'list': standard output writes to it (a shell's '> "
            "list' empties it before the run); nothing was written\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(scratch.read_file("list"), "");
}

// A check file named with 255 characters, the most a name may have, is updated: its new file has
// a short name of its own beside it, gone once the update is done.
TEST(tree_windows, an_update_takes_a_check_file_name_of_255_characters) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.write_file("t/a", "a");
  const std::string list = scratch.work() + "/" + std::string(255, 'L');
  write_long_file(list, line(h_a, "t/a"));
  scratch.write_file("t/b", "abc");
  const run_result r = run_dravik_tree(scratch, {"--update=" + std::string(255, 'L'), "t"});
  EXPECT_EQ(r.err, "NEW: t/b\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_long_file(list), crlf(line(h_a, "t/a") + line(h_abc, "t/b")));
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((scratch.work() + "\\.dravik-tree.new-*").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// What a killed update left beside its check file, under this version's name or an older one's,
// is no file of the tree; such a name elsewhere, or of another form, is.
TEST(tree_windows, a_killed_updates_leftover_is_never_recorded) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.make_dir("t/sub");
  scratch.write_file("t/a", "a");
  scratch.write_file("t/list", line(h_a, "t/a"));
  scratch.write_file("t/.dravik-tree.new-812-0", "part of a check file");
  scratch.write_file("t/list.new-812-1", "part of a check file");
  scratch.write_file("t/list.new-812-x", "abc");
  scratch.write_file("t/sub/list.new-812-1", "abc");
  const run_result r = run_dravik_tree(scratch, {"--update=t\\list", "t"});
  EXPECT_EQ(r.err, "NEW: t/list.new-812-x\nNEW: t/sub/list.new-812-1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(scratch.read_file("t/list"), crlf(line(h_a, "t/a") + line(h_abc, "t/list.new-812-x") +
                                              line(h_abc, "t/sub/list.new-812-1")));
}

}  // namespace
