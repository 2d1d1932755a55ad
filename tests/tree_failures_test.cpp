// dravik-tree -c --failures=FILE: every check line that FAILED, with its note, written to FILE in
// the order of the check files, so that FILE checks just those again; and the files it refuses to
// write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "run_dravik.h"

namespace {

std::string check_line_of(const std::string& content, const std::string& path) {
  return "==>" + hex_digest(content) + " " + path + "\n";
}

const std::string note_a = "#: size=1 modified=2023-11-14T22:13:20.000000000Z\n";
const std::string note_c = "#: size=9 modified=2001-01-01T00:00:00.000000001Z\n";

// Two check files: lines that pass, fail, name no file, end in CR LF, or end the file without a
// newline; notes above some. The failures file holds the failed ones as they stood, in order.
TEST(tree_failures, the_failed_lines_as_they_stood_in_order) {
  scratch_dir scratch;
  const char* const names[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (const char* name : names) scratch.write_file(name, name);
  // Digits in lower case stay so.
  std::string lowered = "==>" + hex_digest("x") + " e\n";
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string first = note_a + check_line_of("A", "a") + check_line_of("b", "b") +
                            "# kept by hand\n" + note_c + check_line_of("c", "gone") +
                            check_line_of("d", "d") + lowered;
  const std::string second_crlf_line = "==>" + hex_digest("F") + " f";
  const std::string second =
      second_crlf_line + "\r\n" + check_line_of("g", "g") + note_a + check_line_of("G", "g");
  const std::string second_cut = second.substr(0, second.size() - 1);
  scratch.write_file("../one", first);
  scratch.write_file("../two", second_cut);
  const std::string expected = note_a + check_line_of("A", "a") + note_c +
                               check_line_of("c", "gone") + lowered + second_crlf_line + "\n" +
                               note_a + check_line_of("G", "g");
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const run_result run =
        run_dravik_tree(scratch, {"-j", jobs, "-c", "../one", "../two", "--failures=../failed"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(scratch.read_file("../failed"), expected);
  }
  // After the restore, the failures file checks just those again.
  scratch.write_file("a", "A");
  scratch.write_file("gone", "c");
  scratch.write_file("e", "x");
  scratch.write_file("f", "F");
  scratch.write_file("g", "G");
  const run_result again = run_dravik_tree(scratch, {"-c", "../failed", "--failures=../left"});
  EXPECT_EQ(again.out, "OK: a\nOK: gone\nOK: e\nOK: f\nOK: g\n");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.status, 0);
  // Nothing failed: the file is there and empty, no earlier run's failures left in it.
  EXPECT_EQ(read_whole_file(scratch.path() + "/left"), "");
  scratch.write_file("../left", "stale\n");
  EXPECT_EQ(run_dravik_tree(scratch, {"-c", "../failed", "--failures=../left"}).status, 0);
  EXPECT_EQ(read_whole_file(scratch.path() + "/left"), "");
}

// Each shard writes the failures of its own lines; together they are the whole run's.
TEST(tree_failures, each_shard_writes_its_own) {
  scratch_dir scratch;
  std::string list;
  std::vector<std::string> failing;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i);
    scratch.write_file(name, name);
    const std::string line = check_line_of(i % 3 == 0 ? "changed" : name, name);
    list += line;
    if (i % 3 == 0) failing.push_back(line);
  }
  scratch.write_file("../list", list);
  std::vector<std::string> parts;
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    const std::string part = std::string("../part") + shard[0];
    run_dravik_tree(scratch,
                    {"-c", "../list", std::string("--shard=") + shard, "--failures=" + part});
    parts.push_back(read_whole_file(scratch.path() + "/" + part.substr(3)));
  }
  std::size_t found = 0;
  for (const std::string& line : failing) {
    int in = 0;
    for (const std::string& part : parts) in += part.find(line) != std::string::npos ? 1 : 0;
    EXPECT_EQ(in, 1) << line;
    found += line.size();
  }
  EXPECT_EQ(parts[0].size() + parts[1].size() + parts[2].size(), found);
  EXPECT_FALSE(parts[0].empty() || parts[1].empty() || parts[2].empty());
}

// A file that the run reads, or that a standard stream reads or writes, is never the failures
// file: status 1, nothing checked, the file as it was.
TEST(tree_failures, refuses_a_check_file_or_a_standard_stream) {
  scratch_dir scratch;
  scratch.write_file("a", "a");
  const std::string list = check_line_of("changed", "a");
  scratch.write_file("list", list);
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {"the check file",
       {"-c", "list", "--failures=list"},
       "it is a check file that this run reads"},
      {"the check file spelled otherwise",
       {"-c", "./l*", "--failures=../work/list"},
       "it is a check file that this run reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result run = run_dravik_tree(scratch, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(scratch.read_file("list"), list);
  }
  const std::string out = scratch.work() + "/out";
  scratch.write_file("out", "kept\n");
  const run_result to_out = run_dravik_tree(scratch, {"-c", "list", "--failures=out"}, out);
  EXPECT_EQ(to_out.status, 1);
  EXPECT_EQ(to_out.err,
            "dravik-tree: will not write the failures to 'out': standard output writes to it; "
            "nothing was checked\n");
  const run_result without_check = run_dravik_tree(scratch, {"--failures=x", "."});
  EXPECT_EQ(without_check.status, 1);
  EXPECT_NE(without_check.err.find("option '--failures' needs '--check'"), std::string::npos);
}

}  // namespace
