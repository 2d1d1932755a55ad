// What dravik-tree leaves out of a walk when asked: entries that match --exclude or the patterns of
// --exclude-from, and with -x the directories on other file systems; in generation and audit
// alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "expected_output.h"
#include "run_case.h"
#include "run_dravik.h"
#include "run_process.h"

namespace {

class excluded : public ::testing::TestWithParam<run_case> {};

TEST_P(excluded, prints_exactly_and_exits_with_the_status) {
  expect_run(tree_case(GetParam()));
}

// d/a.o, d/a.c, d/sub/b.o, d/sub/.git/cfg, d/x/sub/c, d/deep/er/sub/e, d/lone.o/in (a directory
// named like a file pattern).
const std::vector<node> build_tree = {
    dir("d"),
    file("d/a.o", "o"),
    file("d/a.c", "c"),
    dir("d/sub"),
    file("d/sub/b.o", "b"),
    dir("d/sub/.git"),
    file("d/sub/.git/cfg", "g"),
    dir("d/x"),
    dir("d/x/sub"),
    file("d/x/sub/c", "x"),
    dir("d/deep"),
    dir("d/deep/er"),
    dir("d/deep/er/sub"),
    file("d/deep/er/sub/e", "e"),
    dir("d/lone.o"),
    file("d/lone.o/in", "i"),
};

const std::string a_c = line(hex_digest("c"), "d/a.c");
const std::string a_o = line(hex_digest("o"), "d/a.o");
const std::string deep_e = line(hex_digest("e"), "d/deep/er/sub/e");
const std::string lone_in = line(hex_digest("i"), "d/lone.o/in");
const std::string git_cfg = line(hex_digest("g"), "d/sub/.git/cfg");
const std::string sub_b = line(hex_digest("b"), "d/sub/b.o");
const std::string x_sub_c = line(hex_digest("x"), "d/x/sub/c");

INSTANTIATE_TEST_SUITE_P(
    walk, excluded,
    ::testing::Values(
        // A name pattern leaves out files and directories of that name at every depth, and what
        // such a directory holds.
        run_case{.name = "name_pattern_at_every_depth",
                 .nodes = build_tree,
                 .args = {"--exclude=*.o", "--exclude", ".git", "d"},
                 .out = a_c + deep_e + x_sub_c,
                 .status = 0},
        // With "/" the pattern is matched against the path below the PATH, whole: "sub/*" is not
        // d/x/sub's, and "*" runs across "/".
        run_case{.name = "path_pattern_below_the_root",
                 .nodes = build_tree,
                 .args = {"--exclude=sub/*", "d"},
                 .out = a_c + a_o + deep_e + lone_in + x_sub_c,
                 .status = 0},
        run_case{.name = "path_pattern_with_a_star_across_directories",
                 .nodes = build_tree,
                 .args = {"--exclude=*/sub", "d"},
                 .out = a_c + a_o + lone_in + git_cfg + sub_b,
                 .status = 0},
        run_case{.name = "leading_slash_anchors_at_the_root",
                 .nodes = build_tree,
                 .args = {"--exclude=/sub", "d"},
                 .out = a_c + a_o + deep_e + lone_in + x_sub_c,
                 .status = 0},
        // The same root spelled otherwise: the pattern still sees the path below it.
        run_case{.name = "path_pattern_whatever_the_root_is_called",
                 .nodes = build_tree,
                 .args = {"--exclude=sub/*", "./d/"},
                 .out = line(hex_digest("c"), "./d/a.c") + line(hex_digest("o"), "./d/a.o") +
                        line(hex_digest("e"), "./d/deep/er/sub/e") +
                        line(hex_digest("i"), "./d/lone.o/in") +
                        line(hex_digest("x"), "./d/x/sub/c"),
                 .status = 0},
        // A PATH is walked whatever it is called, and a path pattern does not hold the PATH.
        run_case{.name = "the_root_itself_is_never_left_out",
                 .nodes = {dir("d"), file("d/f", "abc")},
                 .args = {"--exclude=d", "--exclude=d/f", "d"},
                 .out = line(h_abc, "d/f"),
                 .status = 0},
        // Left out, it is no link passed over either (the summary would count it).
        run_case{
            .name = "excluded_link_is_not_counted",
            .nodes = {dir("d"), file("d/f", "abc"), sym_link("d/l", "f"), file("d/x\ny", "abc")},
            .args = {"--exclude=l", "d"},
            .out = line(h_abc, "d/f"),
            .err = "Can't record a name with a line break: d/x\ny\n" +
                   tree_warning("1 name could not be recorded"),
            .status = 2,
            .posix_only = true},
        // An unreadable directory that is left out is never opened.
        run_case{.name = "excluded_directory_is_not_entered",
                 .nodes = {dir("d"), file("d/f", "abc"), locked_dir("d/locked")},
                 .args = {"--exclude=locked", "d"},
                 .out = line(h_abc, "d/f"),
                 .status = 0,
                 .unprivileged = true,
                 .posix_only = true},
        run_case{.name = "missing_pattern_file",
                 .nodes = {abc_file},
                 .args = {"--exclude-from=nothing", "."},
                 .err = "dravik-tree: cannot read the patterns in 'nothing'\n"
                        "Try 'dravik-tree --help'.\n",
                 .status = 1}),
    [](const ::testing::TestParamInfo<run_case>& info) { return std::string(info.param.name); });

// One pattern a line, CR LF or LF, empty lines holding none; together with --exclude.
TEST(exclude_from, reads_one_pattern_a_line) {
  scratch_dir scratch;
  scratch.make_dir("d");
  for (const char* name : {"d/a.o", "d/b.tmp", "d/keep", "d/c"}) scratch.write_file(name, name);
  scratch.write_file("patterns", "*.o\r\n\n*.tmp\n");
  const run_result r = run_dravik_tree(scratch, {"--exclude-from", "patterns", "--exclude=c", "d"});
  EXPECT_EQ(r.out, line(hex_digest("d/keep"), "d/keep"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// An audit leaves out what generation left out: an excluded file is never NEW.
TEST(exclude_audit, excluded_files_are_never_new) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("d/cache");
  scratch.write_file("d/f", "abc");
  scratch.write_file("d/cache/old", "1");
  const run_result made = run_dravik_tree(scratch, {"--exclude=cache", "d"});
  ASSERT_EQ(made.out, line(h_abc, "d/f"));
  scratch.write_file("list", made.out);
  scratch.write_file("d/cache/new", "2");
  scratch.write_file("d/x.tmp", "3");
  scratch.write_file("d/g", "4");
  const run_result r =
      run_dravik_tree(scratch, {"-c", "list", "--audit=d", "--exclude=cache", "--exclude=*.tmp"});
  EXPECT_EQ(r.out, "OK: d/f\n");
  EXPECT_EQ(r.err, "NEW: d/g\n" + tree_warning("1 file is NEW"));
  EXPECT_EQ(r.status, 2);
}

// -x: a file system mounted inside the tree is not entered (its mount point, a directory, gets no
// line), in generation and audit; without -x it is. Needs a mount namespace of its own.
TEST(one_file_system, a_mount_inside_the_tree_is_not_entered) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("d/mnt");
  scratch.write_file("d/f", "abc");
  scratch.write_file("list", line(h_abc, "d/f"));
  const auto in_mount = [&](const std::string& args) {
    return run_program("/usr/bin/unshare", scratch,
                       {"-m", "/bin/sh", "-c",
                        "mount -t tmpfs none d/mnt && echo a >d/mnt/inside && exec \"$0\" " + args,
                        dravik_tree_path()});
  };
  const run_result probe = run_program("/usr/bin/unshare", scratch, {"-m", "/bin/true"});
  if (probe.status != 0) GTEST_SKIP() << "no mount namespace here";

  const run_result all = in_mount("d");
  EXPECT_EQ(all.out, line(h_abc, "d/f") + line(hex_digest("a\n"), "d/mnt/inside"));
  const run_result stayed = in_mount("-x d");
  EXPECT_EQ(stayed.out, line(h_abc, "d/f"));
  EXPECT_EQ(stayed.err, "");
  EXPECT_EQ(stayed.status, 0);
  const run_result audited = in_mount("--one-file-system -c list --audit=d");
  EXPECT_EQ(audited.out, "OK: d/f\n");
  EXPECT_EQ(audited.err, "");
  EXPECT_EQ(audited.status, 0);
}

}  // namespace
