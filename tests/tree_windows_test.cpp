// What dravik-tree does on Windows alone: hidden and system files and directories walked like any
// other, "\" in a PATH kept as typed while the names below it are joined with "/", and CR LF
// line ends on both streams.
#include <gtest/gtest.h>
#include <windows.h>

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
TEST(tree_windows, an_update_writes_cr_lf_lines_and_refuses_its_own_output) {
  scratch_dir scratch;
  scratch.make_dir("t");
  scratch.write_file("t/a", "abc");
  scratch.write_file("t/gone", "a");
  scratch.write_file("list", line(h_abc, "t/a") + line(h_a, "t/gone"));
  std::remove((scratch.work() + "\\t\\gone").c_str());
  scratch.write_file("t/h.txt", "a");
  set_attributes(scratch, "t\\h.txt", FILE_ATTRIBUTE_HIDDEN);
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

}  // namespace
