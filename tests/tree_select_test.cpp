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

// What a run tells at its end of a pattern that left nothing out.
std::string unmatched(const std::string& pattern) {
  return "dravik-tree: Pattern excluded nothing: " + pattern + "\n";
}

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
        // A PATH is walked whatever it is called, and a path pattern does not hold the PATH:
        // neither pattern leaves anything out, which the run tells at its end.
        run_case{.name = "the_root_itself_is_never_left_out",
                 .nodes = {dir("d"), file("d/f", "abc")},
                 .args = {"--exclude=d", "--exclude=d/f", "d"},
                 .out = line(h_abc, "d/f"),
                 .err = unmatched("d") + unmatched("d/f"),
                 .status = 0},
        // A "/" at the end matches directories alone: d/lone.o, not d/a.o nor d/sub/b.o.
        run_case{.name = "trailing_slash_matches_directories_only",
                 .nodes = build_tree,
                 .args = {"--exclude=*.o/", "d"},
                 .out = a_c + a_o + deep_e + git_cfg + sub_b + x_sub_c,
                 .status = 0},
        // Nor is it the "/" of a path pattern: "sub/" is every directory of that name, "/sub/"
        // d/sub alone, and one that names a file leaves it in.
        run_case{.name = "trailing_slash_on_a_name_pattern",
                 .nodes = build_tree,
                 .args = {"--exclude=sub/", "d"},
                 .out = a_c + a_o + lone_in,
                 .status = 0},
        run_case{.name = "trailing_slash_on_a_path_pattern",
                 .nodes = build_tree,
                 .args = {"--exclude=/sub/", "--exclude=x/sub/c/", "d"},
                 .out = a_c + a_o + deep_e + lone_in + x_sub_c,
                 .err = unmatched("x/sub/c/"),
                 .status = 0},
        // Followed, a link that leads to a directory is one.
        run_case{.name = "trailing_slash_matches_a_followed_link_to_a_directory",
                 .nodes = {dir("d"), dir("d/real"), file("d/real/f", "abc"),
                           sym_link("d/l", "real"), sym_link("d/m", "real/f")},
                 .args = {"-L", "--exclude=l/", "--exclude=m/", "d"},
                 .out = line(h_abc, "d/m") + line(h_abc, "d/real/f"),
                 .err = unmatched("m/"),
                 .status = 0,
                 .posix_only = true},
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
        // The audit that walks after a check file that is a FIFO names them too.
        run_case{.name = "unmatched_pattern_of_an_audit_after_its_check",
                 .nodes = {dir("d"), file("d/f", "abc"), file("d/g.tmp", "a"),
                           fifo("list", line(h_abc, "d/f"))},
                 .args = {"-c", "list", "--audit=d", "--exclude=*.tmp", "--exclude=*.o"},
                 .out = "OK: d/f\n",
                 .err = unmatched("*.o"),
                 .status = 0,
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

// A line that begins with "#" is a comment, and no pattern: the file "#keep" stays in.
TEST(exclude_from, lines_that_begin_with_a_hash_are_comments) {
  scratch_dir scratch;
  scratch.make_dir("d");
  for (const char* name : {"d/a.o", "d/#keep", "d/b"}) scratch.write_file(name, name);
  scratch.write_file("patterns", "# objects\r\n*.o\n#keep\n");
  const run_result r = run_dravik_tree(scratch, {"--exclude-from=patterns", "d"});
  EXPECT_EQ(r.out, line(hex_digest("d/#keep"), "d/#keep") + line(hex_digest("d/b"), "d/b"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Each pattern that left nothing out of the whole run is named once, after the reports and before
// the summary, and the status stays what it was. A pattern matches what the walk meets: what a
// directory left out holds is not looked at.
TEST(exclude_unmatched, named_once_at_the_end_whatever_the_status) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("d/build");
  scratch.write_file("d/build/x.o", "o");
  scratch.write_file("d/f", "abc");
  scratch.write_file("d/x\ny", "abc");
  const run_result r = run_dravik_tree(
      scratch, {"--exclude=*.tmp", "--exclude=build", "--exclude=*.o", "--exclude=*.tmp", "d"});
  EXPECT_EQ(r.out, line(h_abc, "d/f"));
  EXPECT_EQ(r.err, "Can't record a name with a line break: d/x\ny\n" + unmatched("*.tmp") +
                       unmatched("*.o") + tree_warning("1 name could not be recorded"));
  EXPECT_EQ(r.status, 2);
  // Every one that matched, also where another matched the same: nothing to tell.
  const run_result all =
      run_dravik_tree(scratch, {"--exclude=x?y", "--exclude=build/", "--exclude=build", "d"});
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.status, 0);
}

// An audit names the patterns that its walk met nothing with; a check without one walks nothing
// and names none.
TEST(exclude_unmatched, in_an_audit_and_not_in_a_check) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.write_file("d/f", "abc");
  scratch.write_file("d/g.tmp", "a");
  scratch.write_file("list", line(h_abc, "d/f"));
  const run_result audited =
      run_dravik_tree(scratch, {"-c", "list", "--audit=d", "--exclude=*.tmp", "--exclude=*.o"});
  EXPECT_EQ(audited.out, "OK: d/f\n");
  EXPECT_EQ(audited.err, unmatched("*.o"));
  EXPECT_EQ(audited.status, 0);
  const run_result checked = run_dravik_tree(scratch, {"-c", "list", "--exclude=*.o"});
  EXPECT_EQ(checked.out, "OK: d/f\n");
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 0);
}

// Every shard walks the whole tree and leaves out the same: a pattern that matches one file is
// named by no shard, though the file is the work of one of them.
TEST(exclude_unmatched, every_shard_tells_alike) {
  scratch_dir scratch;
  scratch.make_dir("d");
  for (const char* name : {"d/a", "d/b", "d/c", "d/d"}) scratch.write_file(name, name);
  for (const char* shard : {"--shard=1/2", "--shard=2/2"}) {
    const run_result r = run_dravik_tree(scratch, {shard, "--exclude=a", "--exclude=nothing", "d"});
    EXPECT_EQ(r.err, unmatched("nothing")) << shard;
  }
}

// Not where a directory could not be listed: the pattern may match in it. Not in an update,
// whose lines of excluded paths are kept though its walk does not meet them.
TEST(exclude_unmatched, not_where_it_may_have_matched_unseen) {
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.write_file("d/f", "abc");
  scratch.make_locked_dir("d/locked");
  const run_result r = run_dravik_tree(scratch, {"--exclude=*.o", "d"}, "", true);
  EXPECT_EQ(r.out, line(h_abc, "d/f"));
  EXPECT_EQ(r.err, "Can't open d/locked\n" +
                       tree_warning("1 file or directory could not be opened or read"));
  EXPECT_EQ(r.status, 2);

  scratch_dir other;
  other.make_dir("d");
  other.write_file("d/f", "abc");
  other.write_file("list", line(h_abc, "d/f") + line(h_a, "d/gone.o"));
  const run_result updated = run_dravik_tree(other, {"--update=list", "--exclude=*.o", "d"});
  EXPECT_EQ(updated.err, "");
  EXPECT_EQ(updated.status, 0);
  EXPECT_EQ(other.read_file("list"), line(h_abc, "d/f") + line(h_a, "d/gone.o"));
}

// An update keeps the lines that the exclusions leave out, read as the walk reads paths: the
// names before the last are directories, and every one of them is matched, not the whole path.
struct update_exclusion_case {
  const char* name;
  std::vector<std::string> patterns;
  // The lines kept of d/a, d/sub/c, d/x/sub, whose files are gone.
  std::string kept;
  std::string missing;
};

void PrintTo(const update_exclusion_case& c, std::ostream* os) {
  *os << c.name;
}

class update_exclusion : public ::testing::TestWithParam<update_exclusion_case> {};

const std::string line_a = line(hex_digest("a"), "d/a");
const std::string line_sub_c = line(hex_digest("c"), "d/sub/c");
const std::string line_x_sub = line(hex_digest("s"), "d/x/sub");

TEST_P(update_exclusion, keeps_the_lines_left_out) {
  const update_exclusion_case& c = GetParam();
  scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("d/x");
  scratch.write_file("d/keep", "abc");
  const std::string keep = line(h_abc, "d/keep");
  scratch.write_file("list", line_a + keep + line_sub_c + line_x_sub);
  std::vector<std::string> args = {"--update=list"};
  for (const std::string& p : c.patterns) args.push_back("--exclude=" + p);
  args.push_back("d");
  const run_result r = run_dravik_tree(scratch, args);
  EXPECT_EQ(r.err, c.missing);
  EXPECT_EQ(r.status, 0);
  const std::string written = scratch.read_file("list");
  EXPECT_EQ(sorted_lines(written), sorted_lines(c.kept + keep)) << written;
}

INSTANTIATE_TEST_SUITE_P(
    tree_update, update_exclusion,
    ::testing::Values(
        update_exclusion_case{"none", {}, "", "MISSING: d/a\nMISSING: d/sub/c\nMISSING: d/x/sub\n"},
        update_exclusion_case{"a_name_pattern_matches_a_directory_above",
                              {"sub"},
                              line_sub_c + line_x_sub,
                              "MISSING: d/a\n"},
        update_exclusion_case{"an_anchored_pattern_matches_the_directory_at_the_top",
                              {"/sub"},
                              line_sub_c,
                              "MISSING: d/a\nMISSING: d/x/sub\n"},
        update_exclusion_case{"a_trailing_slash_matches_no_file",
                              {"sub/"},
                              line_sub_c,
                              "MISSING: d/a\nMISSING: d/x/sub\n"},
        update_exclusion_case{"a_path_pattern_with_a_star",
                              {"*/sub"},
                              line_x_sub,
                              "MISSING: d/a\nMISSING: d/sub/c\n"}),
    [](const ::testing::TestParamInfo<update_exclusion_case>& info) {
      return std::string(info.param.name);
    });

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
