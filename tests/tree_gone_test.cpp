// What is gone, as the audit and the update both take it: a check line's file is gone where the
// walk of the tree finds no regular file at its path, and a file that no line names, with the
// digest of a line gone, is MOVED from it. Each case changes one tree and runs both on it: the
// update's NEW and MOVED lines are the audit's, and its MISSING lines are the lines gone that no
// file was moved from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_dravik.h"
#include "run_process.h"

namespace {

using lines = std::vector<std::string>;

// The lines of `err` that begin with one of `kinds`, in their order.
lines reports(const std::string& err, const lines& kinds) {
  lines found;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    for (const std::string& kind : kinds) {
      if (line.compare(0, kind.size(), kind) == 0) {
        found.push_back(line);
      }
    }
  }
  return found;
}

// The warnings of the closing summary, without their "dravik-tree: WARNING: ".
lines summary(const std::string& err) {
  const std::string warning = "dravik-tree: WARNING: ";
  lines found = reports(err, {warning});
  for (std::string& line : found) line.erase(0, warning.size());
  return found;
}

void move(const scratch_dir& scratch, const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename((scratch.work() + "/" + from).c_str(), (scratch.work() + "/" + to).c_str()),
            0)
      << from;
}

struct gone_case {
  const char* name;
  // Changes the tree of before_tree() after its check file was made.
  std::function<void(const scratch_dir&)> change;
  // The walk's options, for the audit and the update alike, and the trees walked.
  lines options;
  lines roots;
  // NEW and MOVED, then the update's MISSING.
  lines found;
  lines missing;
  // The audit's summary: a line that is gone counts among those that could not be opened only
  // while no file was moved from it.
  lines audit_summary;
  // The audit's: 0 where every line is OK through what the check opens and nothing is NEW.
  int audit_status = 2;
  // Where the walk must not look: the runs are made as a user that permissions stop.
  bool unprivileged = false;
};

// t/a, t/c, t/sub/b and u/e, each holding its own name.
void before_tree(const scratch_dir& scratch) {
  for (const char* d : {"t", "t/sub", "u", "elsewhere"}) scratch.make_dir(d);
  for (const char* f : {"t/a", "t/c", "t/sub/b", "u/e"}) scratch.write_file(f, f);
}

std::vector<gone_case> gone_cases() {
  return {
      {"renamed",
       [](const scratch_dir& s) { move(s, "t/c", "t/d"); },
       {},
       {"t"},
       {"MOVED: t/d (from t/c)"},
       {},
       {"1 line FAILED", "1 file was MOVED"}},
      {"deleted_and_another_added",
       [](const scratch_dir& s) {
         std::remove((s.work() + "/t/c").c_str());
         s.write_file("t/d", "new");
       },
       {},
       {"t"},
       {"NEW: t/d"},
       {"MISSING: t/c"},
       {"1 line FAILED", "1 file or directory could not be opened or read", "1 file is NEW"}},
      // The path holds a directory, into which the file went.
      {"now_a_directory",
       [](const scratch_dir& s) {
         move(s, "t/c", "t/x");
         s.make_dir("t/c");
         move(s, "t/x", "t/c/x");
       },
       {},
       {"t"},
       {"MOVED: t/c/x (from t/c)"},
       {},
       {"1 line FAILED", "1 file was MOVED"}},
      // The path holds a link that the walk does not follow, to where the file went; the check
      // reads the file through it, the walk passes it over.
      {"now_a_link_not_followed",
       [](const scratch_dir& s) {
         move(s, "t/c", "t/real");
         s.make_link("t/c", "real");
       },
       {},
       {"t"},
       {"MOVED: t/real (from t/c)"},
       {},
       {"1 file was MOVED", "1 link was not followed"}},
      // Followed, the link is the file.
      {"now_a_link_followed",
       [](const scratch_dir& s) {
         move(s, "t/c", "elsewhere/c");
         s.make_link("t/c", "../elsewhere/c");
       },
       {"-L"},
       {"t"},
       {},
       {},
       {},
       0},
      {"now_a_link_not_followed_to_outside",
       [](const scratch_dir& s) {
         move(s, "t/c", "elsewhere/c");
         s.make_link("t/c", "../elsewhere/c");
       },
       {},
       {"t"},
       {},
       {"MISSING: t/c"},
       {},
       0},
      // A file in place of the directory that held the file.
      {"directory_now_a_file",
       [](const scratch_dir& s) {
         move(s, "t/sub/b", "t/b");
         std::remove((s.work() + "/t/sub").c_str());
         move(s, "t/b", "t/sub");
       },
       {},
       {"t"},
       {"MOVED: t/sub (from t/sub/b)"},
       {},
       {"1 line FAILED", "1 file was MOVED"}},
      // Below a link that the walk does not follow, nothing is known to be gone.
      {"below_a_link_not_followed",
       [](const scratch_dir& s) {
         move(s, "t/sub/b", "t/b2");
         std::remove((s.work() + "/t/sub").c_str());
         s.make_link("t/sub", "../elsewhere");
       },
       {},
       {"t"},
       {"NEW: t/b2"},
       {},
       {"1 line FAILED", "1 file or directory could not be opened or read", "1 file is NEW",
        "1 link was not followed"}},
      // Nor below a directory that cannot be opened.
      {"below_a_directory_that_cannot_be_opened",
       [](const scratch_dir& s) {
         move(s, "t/sub/b", "t/b2");
         std::remove((s.work() + "/t/sub").c_str());
         s.make_locked_dir("t/sub");
       },
       {},
       {"t"},
       {"NEW: t/b2"},
       {},
       {"1 line FAILED", "2 files or directories could not be opened or read", "1 file is NEW"},
       2,
       true},
      // Nor below one that may be searched but not listed: its names can be looked at by path,
      // but the walk cannot open it.
      {"below_a_directory_that_can_only_be_searched",
       [](const scratch_dir& s) {
         move(s, "t/sub/b", "t/b2");
         std::remove((s.work() + "/t/sub").c_str());
         s.make_locked_dir("t/sub");
         chmod((s.work() + "/t/sub").c_str(), 0111);
       },
       {},
       {"t"},
       {"NEW: t/b2"},
       {},
       {"1 line FAILED", "2 files or directories could not be opened or read", "1 file is NEW"},
       2,
       true},
      // Nor outside the trees walked.
      {"moved_in_from_outside",
       [](const scratch_dir& s) { move(s, "u/e", "t/e"); },
       {},
       {"t"},
       {"NEW: t/e"},
       {},
       {"1 line FAILED", "1 file or directory could not be opened or read", "1 file is NEW"}},
      {"moved_in_from_another_tree_walked",
       [](const scratch_dir& s) { move(s, "u/e", "t/e"); },
       {},
       {"t", "u"},
       {"MOVED: t/e (from u/e)"},
       {},
       {"1 line FAILED", "1 file was MOVED"}},
      // Nor what the exclusions leave out.
      {"moved_out_of_what_is_excluded",
       [](const scratch_dir& s) { move(s, "t/sub/b", "t/b"); },
       {"--exclude=sub/"},
       {"t"},
       {"NEW: t/b"},
       {},
       {"1 line FAILED", "1 file or directory could not be opened or read", "1 file is NEW"}},
      // A name that no check line can hold is neither NEW nor MOVED.
      {"moved_to_a_name_no_line_can_hold",
       [](const scratch_dir& s) { move(s, "t/c", "t/c\nx"); },
       {},
       {"t"},
       {"Can't record a name with a line break: t/c"},
       {"MISSING: t/c"},
       {"1 line FAILED", "1 file or directory could not be opened or read",
        "1 name could not be recorded"}},
      // Nor below a tree that is not there.
      {"tree_renamed",
       [](const scratch_dir& s) { move(s, "u", "v"); },
       {},
       {"u", "v"},
       {"NEW: v/e"},
       {},
       {"1 line FAILED", "2 files or directories could not be opened or read", "1 file is NEW"}},
  };
}

void PrintTo(const gone_case& c, std::ostream* out) {
  *out << c.name;
}

const lines found_kinds = {"NEW: ", "MOVED: ", "Can't record "};

class tree_gone : public ::testing::TestWithParam<gone_case> {};

TEST_P(tree_gone, the_audit_and_the_update_agree) {
  const gone_case& c = GetParam();
  if (!posix_host) {
    GTEST_SKIP() << "links and locked directories as POSIX has them";
  }
  // Plain lines are checked several files at once on a worker, lines with notes one at a time.
  for (const bool stamps : {false, true}) {
    SCOPED_TRACE(stamps ? "with notes" : "without notes");
    scratch_dir scratch;
    before_tree(scratch);
    lines made_with = {"t", "u"};
    if (stamps) made_with.insert(made_with.begin(), "--stamps");
    const run_result made = run_dravik_tree(scratch, made_with);
    ASSERT_EQ(made.status, 0) << made.err;
    scratch.write_file("L", made.out);
    scratch.write_file("U", made.out);
    c.change(scratch);

    for (const char* jobs : {"-j1", "-j4"}) {
      SCOPED_TRACE(jobs);
      lines audit = {jobs, "-c", "L"};
      for (const std::string& root : c.roots) audit.push_back("--audit=" + root);
      audit.insert(audit.end(), c.options.begin(), c.options.end());
      const run_result audited = run_dravik_tree(scratch, audit, "", c.unprivileged);
      EXPECT_EQ(reports(audited.err, found_kinds), c.found) << audited.err;
      EXPECT_EQ(summary(audited.err), c.audit_summary);
      EXPECT_EQ(audited.status, c.audit_status) << audited.err;
    }

    lines update = {"--update=U"};
    update.insert(update.end(), c.options.begin(), c.options.end());
    update.insert(update.end(), c.roots.begin(), c.roots.end());
    const run_result updated = run_dravik_tree(scratch, update, "", c.unprivileged);
    EXPECT_EQ(reports(updated.err, found_kinds), c.found) << updated.err;
    EXPECT_EQ(reports(updated.err, {"MISSING: "}), c.missing) << updated.err;
  }
}

INSTANTIATE_TEST_SUITE_P(cases, tree_gone, ::testing::ValuesIn(gone_cases()),
                         [](const ::testing::TestParamInfo<gone_case>& info) {
                           return std::string(info.param.name);
                         });

// The audit's roots may be spelled otherwise than its check lines: a line's file is gone by the
// same rule, its path read below the root lexically.
TEST(tree_gone_spelled, a_root_spelled_otherwise_finds_the_same_lines_gone) {
  if (!posix_host) {
    GTEST_SKIP() << "links as POSIX has them";
  }
  scratch_dir scratch;
  before_tree(scratch);
  const run_result made = run_dravik_tree(scratch, {"t"});
  ASSERT_EQ(made.status, 0) << made.err;
  scratch.write_file("L", made.out);
  move(scratch, "t/c", "t/x");
  scratch.make_dir("t/c");
  move(scratch, "t/x", "t/c/x");
  move(scratch, "t/a", "t/real");
  scratch.make_link("t/a", "real");
  const std::vector<std::pair<std::string, std::string>> spellings = {
      {"t", "t/"}, {"t/", "t/"}, {"./t", "./t/"}, {"t/.", "t/./"}, {".//t", ".//t/"}};
  for (const auto& [root, prefix] : spellings) {
    SCOPED_TRACE(root);
    const run_result r = run_dravik_tree(scratch, {"-c", "L", "--audit=" + root});
    EXPECT_EQ(reports(r.err, {"NEW: ", "MOVED: "}), lines({"MOVED: " + prefix + "c/x (from t/c)",
                                                           "MOVED: " + prefix + "real (from t/a)"}))
        << r.err;
    EXPECT_EQ(r.status, 2);
  }
}

}  // namespace
