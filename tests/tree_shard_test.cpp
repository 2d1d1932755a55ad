// dravik-tree split over N runs with --shard=K/N: the fixed function that gives each path its
// shard, what each shard prints, verifies and audits, and the merge of the N outputs, which must
// give exactly the bytes of one run over the whole tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "expected_output.h"
#include "run_case.h"
#include "run_dravik.h"
#include "run_process.h"
#include "shard.h"

namespace {

// Machines of every kind and every later version must agree with these, or a tree shared out
// between them is recorded with holes and overlaps: the values never change.
TEST(tree_shard_function, fixed_vectors) {
  const struct {
    std::string bytes;
    std::uint64_t fnv;
    std::uint64_t hash;
    // The shard of the bytes as a path, of 2, 3, 4, 7 and 100000.
    std::uint32_t shards[5];
  } vectors[] = {
      // FNV-1a's own published values for "", "a" and "foobar".
      {"", 0xCBF29CE484222325, 0xEFD01F60BA992926, {1, 3, 3, 2, 14343}},
      {"a", 0xAF63DC4C8601EC8C, 0x82A2A958A9BECE5B, {2, 3, 4, 2, 28316}},
      {"foobar", 0x85944171F73967E8, 0x2C22194922D1672B, {2, 2, 4, 4, 47276}},
      {"./test.txt", 0x7F87B620457DBE3C, 0x25630CE76D19C1F6, {1, 2, 3, 7, 71863}},
      {"photos/2024/a.jpg", 0xE09150B5AC3AEAD8, 0x2BDA8075B4C73464, {1, 3, 1, 6, 7173}},
      // Bytes from 80 (hex) up count as unsigned, whatever the sign of char.
      {"t/\xff\xfe.bin", 0x85FB46C6A357EA22, 0x290B170444FF93E4, {1, 1, 1, 1, 70853}},
      {"d/ spaced  name ", 0xBC8CF4EDDBA1286B, 0x1D7FBFC964CF2AF1, {2, 2, 2, 1, 93714}},
  };
  const std::uint32_t counts[] = {2, 3, 4, 7, 100000};
  for (const auto& v : vectors) {
    EXPECT_EQ(fnv1a_64(v.bytes), v.fnv) << v.bytes;
    EXPECT_EQ(shard_hash(v.bytes), v.hash) << v.bytes;
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(shard_of(v.bytes, counts[i]), v.shards[i]) << v.bytes << " of " << counts[i];
      EXPECT_TRUE(holds(tree_shard{v.shards[i], counts[i]}, v.bytes));
    }
    EXPECT_TRUE(holds(tree_shard{}, v.bytes));
  }
}

using files = std::vector<std::pair<std::string, std::string>>;

// Ten files, in the byte order of their paths, that fall in all three shards of 3.
files ten_files() {
  files ten;
  for (int i = 0; i < 10; ++i)
    ten.push_back({"d/f" + std::to_string(i), "content " + std::to_string(i)});
  return ten;
}

std::vector<node> nodes_of(const files& list) {
  std::vector<node> nodes = {dir("d")};
  for (const auto& f : list) nodes.push_back(file(f.first, f.second));
  return nodes;
}

files in_shard(const files& list, std::uint32_t number, std::uint32_t count) {
  files held;
  for (const auto& f : list) {
    if (shard_of(f.first, count) == number) held.push_back(f);
  }
  return held;
}

std::string check_lines(const files& list) {
  std::string text;
  for (const auto& f : list) text += line(hex_digest(f.second), f.first);
  return text;
}

std::string ok_lines(const files& list) {
  std::string text;
  for (const auto& f : list) text += "OK: " + f.first + "\n";
  return text;
}

std::string new_lines(const files& list) {
  std::string text;
  for (const auto& f : list) text += "NEW: " + f.first + "\n";
  return text;
}

std::string warning(const std::string& text) {
  return "dravik-tree: WARNING: " + text + "\n";
}

std::string shard_option(std::uint32_t number, std::uint32_t count) {
  return "--shard=" + std::to_string(number) + "/" + std::to_string(count);
}

// A shard of `count` that does not hold `path`.
std::string shard_without(const std::string& path, std::uint32_t count) {
  return shard_option(shard_of(path, count) % count + 1, count);
}

run_case generate_row(std::uint32_t number) {
  return run_case{.name = "",
                  .nodes = nodes_of(ten_files()),
                  .args = {shard_option(number, 3), "d"},
                  .out = check_lines(in_shard(ten_files(), number, 3)),
                  .status = 0};
}

// Shard `number` of 3 verifies every line of `list` of its own, against the ten files of which
// d/f1 has changed.
run_case check_row(std::uint32_t number) {
  files on_disk = ten_files();
  on_disk[1].second = "changed";
  const files held = in_shard(ten_files(), number, 3);
  files ok;
  std::string err;
  for (const auto& f : held) {
    if (f.first == "d/f1") {
      err = failed(f.first, hex_digest(f.second), hex_digest("changed")) + warning("1 line FAILED");
    } else {
      ok.push_back(f);
    }
  }
  std::vector<node> nodes = nodes_of(on_disk);
  nodes.push_back(file("list", check_lines(ten_files())));
  return run_case{.name = "",
                  .nodes = nodes,
                  .args = {"-c", "list", shard_option(number, 3)},
                  .out = ok_lines(ok),
                  .err = err,
                  .status = err.empty() ? 0 : 2};
}

// The list names d/f0 to d/f4; the shard reports as NEW those of d/f5 to d/f9 that are its own.
run_case audit_row(std::uint32_t number) {
  const files ten = ten_files();
  const files named(ten.begin(), ten.begin() + 5);
  const files added = in_shard(files(ten.begin() + 5, ten.end()), number, 3);
  std::vector<node> nodes = nodes_of(ten);
  nodes.push_back(file("list", check_lines(named)));
  const std::size_t count = added.size();
  return run_case{.name = "",
                  .nodes = nodes,
                  .args = {"-c", "list", "--audit=d", shard_option(number, 3)},
                  .out = ok_lines(in_shard(named, number, 3)),
                  .err = new_lines(added) +
                         (count == 0 ? ""
                                     : warning(std::to_string(count) +
                                               (count == 1 ? " file is NEW" : " files are NEW"))),
                  .status = count == 0 ? 0 : 2};
}

// A name that cannot be recorded, beside test.txt (or alone): its refusal is its own shard's, and
// "No files checked." comes where one run over the whole tree would give it.
run_case refusal_row(std::uint32_t number, bool alone) {
  const std::string refused = "./x\ny";
  const bool has_refused = shard_of(refused, 2) == number;
  const bool has_test = !alone && shard_of("./test.txt", 2) == number;
  std::vector<node> nodes = {file("x\ny", "a")};
  if (!alone) nodes.push_back(abc_file);
  return run_case{
      .name = "",
      .nodes = nodes,
      .args = {shard_option(number, 2)},
      .out = has_test ? line(h_abc, "./test.txt") : "",
      .err = (has_refused ? "Can't record a name with a line break: " + refused + "\n" : "") +
             (alone ? no_files : "") + (has_refused ? warning("1 name could not be recorded") : ""),
      .status = has_refused || alone ? 2 : 0,
      .posix_only = true};
}

// A directory that cannot be opened is every shard's: each misses its own files below it. The
// link passed over is counted by its own shard.
run_case locked_row(std::uint32_t number) {
  const std::string links = shard_of("./l", 2) == number ? warning("1 link was not followed") : "";
  return run_case{.name = "",
                  .nodes = {locked_dir("locked"), abc_file, sym_link("l", "test.txt")},
                  .args = {shard_option(number, 2)},
                  .out = shard_of("./test.txt", 2) == number ? line(h_abc, "./test.txt") : "",
                  .err = "Can't open ./locked\n" +
                         warning("1 file or directory could not be opened or read") + links,
                  .status = 2,
                  .unprivileged = true,
                  .posix_only = true};
}

run_case named(const char* name, run_case c) {
  c.name = name;
  c.tree = true;
  return c;
}

class tree_shard : public ::testing::TestWithParam<run_case> {};

TEST_P(tree_shard, prints_exactly_and_exits_with_the_status) {
  expect_run(GetParam());
}

std::string name_of(const ::testing::TestParamInfo<run_case>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    runs, tree_shard,
    ::testing::Values(
        named("generate_shard_1_of_3", generate_row(1)),
        named("generate_shard_2_of_3", generate_row(2)),
        named("generate_shard_3_of_3", generate_row(3)),
        named("one_shard_of_one_is_the_whole_tree", {.nodes = nodes_of(ten_files()),
                                                     .args = {"--shard=1/1", "d"},
                                                     .out = check_lines(ten_files()),
                                                     .status = 0}),
        named("a_shard_without_files_of_its_own_succeeds_in_silence",
              {.nodes = {abc_file}, .args = {shard_without("./test.txt", 4)}, .status = 0}),
        named("a_tree_without_files_fails_in_every_shard",
              {.nodes = {dir("e")}, .args = {"--shard=2/3", "e"}, .err = no_files, .status = 2}),
        named("a_refused_name_in_shard_1", refusal_row(1, false)),
        named("a_refused_name_in_shard_2", refusal_row(2, false)),
        named("a_refused_name_alone_in_shard_1", refusal_row(1, true)),
        named("a_refused_name_alone_in_shard_2", refusal_row(2, true)),
        named("a_locked_directory_in_shard_1", locked_row(1)),
        named("a_locked_directory_in_shard_2", locked_row(2)),
        named("check_shard_1_of_3", check_row(1)), named("check_shard_2_of_3", check_row(2)),
        named("check_shard_3_of_3", check_row(3)),
        // A script that runs every shard must not fail for a shard that happens to hold none of
        // the lines.
        named("a_shard_without_check_lines_of_its_own_succeeds_in_silence",
              {.nodes = {abc_file, file("list", abc_line)},
               .args = {"-c", "list", shard_without("test.txt", 4)},
               .status = 0}),
        named("a_check_file_without_check_lines_fails_in_every_shard",
              {.nodes = {file("list", "notes\n")},
               .args = {"-c", "list", "--shard=3/4"},
               .err = no_lines("list"),
               .status = 2}),
        named("audit_shard_1_of_3", audit_row(1)), named("audit_shard_2_of_3", audit_row(2)),
        named("audit_shard_3_of_3", audit_row(3))),
    name_of);

std::string invalid_shard(const std::string& text) {
  return "dravik-tree: invalid shard: '" + text +
         "' (K/N, 1 <= K <= N <= 100000)\nTry 'dravik-tree --help'.\n";
}

run_case bad_shard(const char* name, const std::string& text) {
  return named(
      name,
      {.nodes = {abc_file}, .args = {"--shard=" + text}, .err = invalid_shard(text), .status = 1});
}

// "--shard=" and shard `number` of `count`, each number after `zeros` leading zeros, as -j takes
// them; its run prints ./test.txt's line exactly when the shard holds it.
run_case zeros_shard(const char* name, std::size_t zeros, std::uint32_t number,
                     std::uint32_t count) {
  const std::string padding(zeros, '0');
  return named(name,
               {.nodes = {abc_file},
                .args = {"--shard=" + padding + std::to_string(number) + "/" + padding +
                         std::to_string(count)},
                .out = shard_of("./test.txt", count) == number ? line(h_abc, "./test.txt") : "",
                .status = 0});
}

const std::uint32_t test_txt_of_4 = shard_of("./test.txt", 4);

INSTANTIATE_TEST_SUITE_P(
    options, tree_shard,
    ::testing::Values(
        bad_shard("no_shard_0", "0/4"), bad_shard("no_shard_above_the_count", "5/4"),
        bad_shard("no_count_of_0", "0/0"), bad_shard("no_count", "4"),
        bad_shard("empty_count", "4/"), bad_shard("empty_number", "/4"), bad_shard("nothing", ""),
        bad_shard("two_slashes", "1//4"), bad_shard("letters", "a/4"), bad_shard("a_sign", "+1/4"),
        bad_shard("a_negative_number", "-1/4"), bad_shard("a_leading_space", " 1/4"),
        bad_shard("a_trailing_space", "1/4 "), bad_shard("a_trailing_word", "1/4x"),
        bad_shard("more_shards_than_the_most", "1/100001"),
        bad_shard("more_shards_than_the_most_after_a_zero", "1/0100001"),
        bad_shard("a_count_beyond_any_integer", "1/99999999999999999999"),
        // 2 to the 32nd and 4: cut to 32 bits, it would be 4.
        bad_shard("a_count_that_would_wrap_to_4", "1/4294967300"),
        bad_shard("a_number_that_would_wrap_to_1", "4294967297/4"),
        bad_shard("zeros_only", "000/4"),
        zeros_shard("leading_zeros_in_the_shard_that_holds_the_file", 6, test_txt_of_4, 4),
        zeros_shard("leading_zeros_in_a_shard_without_the_file", 30, test_txt_of_4 % 4 + 1, 4),
        zeros_shard("the_most_shards_after_a_zero", 1, 1, 100000),
        named("a_second_shard",
              {.nodes = {abc_file},
               .args = {"--shard=1/2", "--shard=2/2"},
               .err = "dravik-tree: option '--shard' takes one shard\nTry 'dravik-tree --help'.\n",
               .status = 1}),
        named("the_same_shard_twice",
              {.nodes = {abc_file},
               .args = {"--shard=1/1", "--shard=1/1"},
               .err = "dravik-tree: option '--shard' takes one shard\nTry 'dravik-tree --help'.\n",
               .status = 1}),
        named("missing_argument", {.args = {"--shard"},
                                   .err = "dravik-tree: option '--shard' requires an argument\nTry "
                                          "'dravik-tree --help'.\n",
                                   .status = 1}),
        named("the_most_shards", {.nodes = {abc_file},
                                  .args = {"--shard=71863/100000"},
                                  .out = line(h_abc, "./test.txt"),
                                  .status = 0})),
    name_of);

// A tree of every awkward kind of name: spaces, a leading "-" or space, the marker "==>", bytes
// that are no UTF-8, control bytes that sort before "/", prefixes of one another as files and
// directories, names of 255 bytes and a path of exactly the longest recordable length, names that
// cannot be recorded, and a link.
class awkward_shard_tree : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.make_dir("t");
    for (const char* d : {"t/a", "t/a/b", "t/-d", "t/\xfe", "t/==> d", "t/ sp"}) {
      scratch.make_dir(d);
    }
    const std::vector<std::string> names = {
        "with space", " lead",   "-dash",
        "--",         "==>",     "==>" + std::string(64, '0') + " x",
        "a/b/a",      "a.txt",   "a-",
        "a b",        "a0",      "A",
        "tab\there",  "\001ctl", "\xff\xfe.bin",
        "\xfe.bin",   "\xfe/z",  "\xc3\xa9t\xc3\xa9",
        "==> d/in",   " sp/ x",  std::string(255, 'n'),
        "x\ny",       "end\x1a"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      scratch.write_file("t/" + names[i], std::string(i * 7, static_cast<char>('a' + i)));
    }
    for (int i = 0; i < 200; ++i) {
      const std::string where = i % 3 == 0 ? "t/a/" : i % 3 == 1 ? "t/a/b/" : "t/-d/";
      scratch.write_file(where + "f" + std::to_string(i), std::to_string(i * i));
    }
    // "t/" and seven directories of 250 bytes and their "/" take 1759 bytes: a name of 220 makes
    // the longest path a check line can hold, one of 221 a path one byte too long.
    std::string deep = "t";
    for (int level = 0; level < 7; ++level) {
      deep += "/" + std::string(250, static_cast<char>('K' + level));
      scratch.make_dir(deep);
    }
    scratch.write_file(deep + "/" + std::string(220, 'm'), "longest");
    scratch.write_file(deep + "/" + std::string(221, 'm'), "too long");
    scratch.make_link("t/link", "a.txt");
    scratch.make_dir("parts");
  }

  // The README's merge, run by the shell over the part files in `parts`.
  std::string merged() {
    const std::string dir = scratch.work() + "/parts";
    const std::string command =
        "cd '" + dir + "' && LC_ALL=C sort -m -t ' ' -k2 part.* > ../merged";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return scratch.read_file("merged");
  }

  scratch_dir scratch;
};

// Standard error's lines before the closing summary.
std::vector<std::string> report_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(split_summary(err).first);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// dravik-tree with `args` at -j1 and at -j8, which must print the same: what a shard does may not
// depend on how many workers it has. The -j1 run's result.
run_result run_at_one_and_eight_jobs(scratch_dir& scratch, std::vector<std::string> args) {
  args.push_back("-j1");
  run_result one = run_dravik_tree(scratch, args);
  args.back() = "-j8";
  const run_result eight = run_dravik_tree(scratch, args);
  EXPECT_EQ(one.out, eight.out) << args.front() << " " << args[args.size() - 2];
  EXPECT_EQ(one.err, eight.err) << args.front() << " " << args[args.size() - 2];
  EXPECT_EQ(one.status, eight.status) << args.front() << " " << args[args.size() - 2];
  return one;
}

TEST_F(awkward_shard_tree, the_merged_shards_are_the_bytes_of_one_run) {
  for (const bool follow : {false, true}) {
    std::vector<std::string> args = {"t"};
    if (follow) args.insert(args.begin(), "-L");
    const run_result whole = run_dravik_tree(scratch, args);
    ASSERT_EQ(whole.status, 2) << whole.err;
    ASSERT_NE(whole.out.find(std::string(220, 'm') + "\n"), std::string::npos);
    ASSERT_NE(whole.err.find("Can't record a name longer than 1979 bytes: "), std::string::npos);
    std::map<std::string, int> whole_reports;
    for (const std::string& l : report_lines(whole.err)) ++whole_reports[l];

    for (const std::uint32_t count : {1u, 2u, 3u, 7u}) {
      std::map<std::string, int> reports;
      int worst = 0;
      for (std::uint32_t number = 1; number <= count; ++number) {
        std::vector<std::string> shard_args = args;
        shard_args.push_back(shard_option(number, count));
        const run_result one = run_at_one_and_eight_jobs(scratch, shard_args);
        EXPECT_TRUE(count == 1 || one.out.size() < whole.out.size()) << number << "/" << count;
        scratch.write_file("parts/part." + std::to_string(number), one.out);
        for (const std::string& l : report_lines(one.err)) ++reports[l];
        worst = std::max(worst, one.status);
      }
      EXPECT_EQ(merged(), whole.out) << count << " shards, follow " << follow;
      // Each report is made by exactly one shard, and the whole fails as one run does.
      EXPECT_EQ(reports, whole_reports) << count << " shards";
      EXPECT_EQ(worst, whole.status);
      for (std::uint32_t number = 1; number <= count; ++number) {
        std::remove((scratch.work() + "/parts/part." + std::to_string(number)).c_str());
      }
    }
  }
}

// A check line's shard is that of its path as written, which is the path generation printed: each
// shard of a check verifies exactly the lines that the same shard of the generation wrote, and
// reports as NEW only files of its own.
TEST_F(awkward_shard_tree, each_shard_verifies_and_audits_the_lines_it_wrote) {
  const run_result whole = run_dravik_tree(scratch, {"t"});
  scratch.write_file("list", whole.out);
  std::vector<std::string> oks;
  for (std::uint32_t number = 1; number <= 3; ++number) {
    const run_result part = run_dravik_tree(scratch, {"t", shard_option(number, 3)});
    std::istringstream in(part.out);
    oks.emplace_back();
    for (std::string l; std::getline(in, l);) oks.back() += "OK: " + l.substr(68) + "\n";
  }
  scratch.write_file("t/a/added", "new");
  const run_result whole_check = run_dravik_tree(scratch, {"-c", "list", "--audit=t"});
  std::map<std::string, int> whole_reports;
  for (const std::string& l : report_lines(whole_check.err)) ++whole_reports[l];
  ASSERT_EQ(whole_reports.count("NEW: t/a/added"), 1u);

  std::map<std::string, int> reports;
  for (std::uint32_t number = 1; number <= 3; ++number) {
    const run_result checked =
        run_at_one_and_eight_jobs(scratch, {"-c", "list", "--audit=t", shard_option(number, 3)});
    EXPECT_EQ(checked.out, oks[number - 1]) << number;
    const std::vector<std::string> own = report_lines(checked.err);
    for (const std::string& l : own) ++reports[l];
    EXPECT_EQ(std::count(own.begin(), own.end(), "NEW: t/a/added"),
              shard_of("t/a/added", 3) == number ? 1 : 0);
    EXPECT_EQ(checked.status, own.empty() ? 0 : 2);
  }
  EXPECT_EQ(reports, whole_reports);
}

// Each shard keeps a check file of its own current: after files are added, removed and renamed,
// the shards' updated check files merge into the bytes of one fresh run, and each update reports
// only what changed in its shard.
TEST_F(awkward_shard_tree, each_shard_updates_a_check_file_of_its_own) {
  scratch.write_file("full", run_dravik_tree(scratch, {"t"}).out);
  const std::string before = scratch.read_file("full");
  for (std::uint32_t number = 1; number <= 3; ++number) {
    const run_result part = run_dravik_tree(scratch, {"t", shard_option(number, 3)});
    scratch.write_file("parts/part." + std::to_string(number), part.out);
  }
  scratch.write_file("t/a/added", "new");
  scratch.write_file("t/-d/another", "newer");
  std::remove((scratch.work() + "/t/a/f3").c_str());
  std::rename((scratch.work() + "/t/a/b/f4").c_str(), (scratch.work() + "/t/a/b/f4.moved").c_str());
  const run_result whole = run_dravik_tree(scratch, {"t"});

  std::map<std::string, int> reports;
  int worst = 0;
  for (std::uint32_t number = 1; number <= 3; ++number) {
    const std::string part = "parts/part." + std::to_string(number);
    const std::string eight = "eight." + std::to_string(number);
    scratch.write_file(eight, scratch.read_file(part));
    const run_result updated =
        run_dravik_tree(scratch, {"--update=" + part, "t", shard_option(number, 3), "-j1"});
    const run_result updated_by_eight =
        run_dravik_tree(scratch, {"--update=" + eight, "t", shard_option(number, 3), "-j8"});
    EXPECT_EQ(scratch.read_file(eight), scratch.read_file(part)) << number;
    EXPECT_EQ(updated_by_eight.err, updated.err) << number;
    EXPECT_EQ(updated_by_eight.status, updated.status) << number;
    EXPECT_EQ(updated.out, "");
    for (const std::string& l : report_lines(updated.err)) ++reports[l];
    worst = std::max(worst, updated.status);
  }
  EXPECT_EQ(merged(), whole.out);
  // The names that no check line can hold, refused as one run refuses them, and the changes.
  EXPECT_EQ(worst, whole.status);
  std::map<std::string, int> expected = {
      {"NEW: t/-d/another", 1}, {"NEW: t/a/added", 1}, {"MISSING: t/a/f3", 1}};
  for (const std::string& l : report_lines(whole.err)) ++expected[l];
  // A rename within one shard is a move; across two, a file gone and one added.
  if (shard_of("t/a/b/f4", 3) == shard_of("t/a/b/f4.moved", 3)) {
    expected["MOVED: t/a/b/f4.moved (from t/a/b/f4)"] = 1;
  } else {
    expected["MISSING: t/a/b/f4"] = 1;
    expected["NEW: t/a/b/f4.moved"] = 1;
  }
  EXPECT_EQ(reports, expected);

  // A check file of every shard, updated by one: the lines of the other shards stay as they were.
  run_dravik_tree(scratch, {"--update=full", "t", "--shard=1/3"});
  const auto lines_of = [](const std::string& text, bool shard_1) {
    std::string kept;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      if ((shard_of(l.substr(68), 3) == 1) == shard_1) kept += l + "\n";
    }
    return kept;
  };
  const std::string after = scratch.read_file("full");
  EXPECT_EQ(lines_of(after, false), lines_of(before, false));
  EXPECT_EQ(lines_of(after, true), lines_of(whole.out, true));
}

}  // namespace
