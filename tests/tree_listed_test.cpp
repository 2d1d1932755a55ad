// The files of a large directory, handed on as its listing finds them: which of them the walk hands
// on, and the two jobs that may digest each, in either order, with every file read once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "expected_output.h"
#include "hex_text.h"
#include "listed_runs.h"
#include "platform.h"
#include "progress_meter.h"
#include "run_dravik.h"
#include "tree_job.h"
#include "tree_walk.h"

namespace {

// Where the path begins in a check line: after "==>", the 64 digits and a space.
constexpr std::size_t digest_line_path_at = 3 + 64 + 1;

// Events that see the files alone: those handed on as listed and those in the walk's order.
walk_events file_events(decltype(walk_events::on_file) on_file,
                        decltype(walk_events::on_listed) on_listed) {
  const auto ignored = [](const std::string&) {};
  walk_events events;
  events.on_file = std::move(on_file);
  events.on_unopened = ignored;
  events.on_link = ignored;
  events.on_loop = ignored;
  events.on_listed = std::move(on_listed);
  return events;
}

struct walk_seen {
  std::vector<std::string> listed;
  // The paths on_file got, with whether each came with what on_listed made of it.
  std::map<std::string, bool> filed_with_token;
  bool every_token_is_its_own = true;
};

// A file handed on as listed that holds its path alone.
std::shared_ptr<listed_file> token_for(const std::string& path) {
  auto file = std::make_shared<listed_file>();
  file->path = path;
  return file;
}

// Walks `root`, handing on as listed what the walk offers; each token holds the file's own path.
walk_seen walk_with_listing(const std::string& root, const walk_options& options) {
  walk_seen seen;
  const walk_events events = file_events(
      [&](const std::string& path, const walked_file& where) {
        seen.filed_with_token[path] = where.taken != nullptr;
        if (where.taken) {
          seen.every_token_is_its_own = seen.every_token_is_its_own && where.taken->path == path &&
                                        where.directory == nullptr;
        } else {
          seen.every_token_is_its_own = seen.every_token_is_its_own && where.directory != nullptr;
        }
      },
      [&](const std::string& path, const walked_file& where) {
        EXPECT_NE(where.directory, nullptr);
        seen.listed.push_back(path);
        return token_for(path);
      });
  walk_tree(root, options, events);
  return seen;
}

// A directory of 1,100 files (and a link, and a small directory of 3 files) is handed on as listed,
// all of it that the walk reports as files and nothing else, each once and back with its own
// token; the small directory is not. Exclusions hold at the listing as in the walk.
TEST(tree_listed, the_files_of_a_large_directory_are_handed_on_as_listed) {
  const scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("d/small");
  for (int i = 0; i < 1100; ++i) scratch.write_file("d/f" + std::to_string(i), "x");
  for (int i = 0; i < 3; ++i) scratch.write_file("d/small/s" + std::to_string(i), "x");
  scratch.make_link("d/link", "f1");
  const std::string root = scratch.work() + "/d";

  struct exclusion {
    std::vector<std::string> patterns;
    std::size_t files;
  };
  for (const exclusion& e :
       {exclusion{{}, 1103}, exclusion{{"f1*"}, 1103 - 211},
        exclusion{{"/f2*", "small/s1"}, 1103 - 112}, exclusion{{"f1*/", "small/"}, 1103 - 3}}) {
    walk_options options;
    options.excludes = e.patterns;
    const walk_seen seen = walk_with_listing(root, options);
    SCOPED_TRACE(e.patterns.empty() ? "no exclusion" : e.patterns.front());
    EXPECT_EQ(seen.filed_with_token.size(), e.files);
    const std::set<std::string> listed(seen.listed.begin(), seen.listed.end());
    EXPECT_EQ(listed.size(), seen.listed.size()) << "a file handed on twice";
    std::set<std::string> with_token;
    for (const auto& f : seen.filed_with_token) {
      if (f.second) with_token.insert(f.first);
      // The small directory's files come the usual way.
      EXPECT_EQ(f.second, f.first.find("/small/") == std::string::npos) << f.first;
    }
    EXPECT_EQ(listed, with_token);
    EXPECT_TRUE(seen.every_token_is_its_own);
  }
}

// The files handed on ahead and not yet given back are bounded in the whole walk, not in each
// directory: those of a directory above wait while the walk is below it.
TEST(tree_listed, the_walk_holds_a_bounded_number_of_files_handed_on_ahead) {
  const scratch_dir scratch;
  scratch.make_dir("d");
  scratch.make_dir("d/a");
  scratch.make_dir("d/b");
  for (int i = 0; i < 1100; ++i) {
    scratch.write_file("d/f" + std::to_string(i), "x");
    scratch.write_file("d/a/g" + std::to_string(i), "x");
    scratch.write_file("d/b/g" + std::to_string(i), "x");
  }
  walk_options options;
  options.most_listed_ahead = 1500;
  std::map<std::string, int> with_token;
  std::size_t ahead = 0;
  std::size_t most_ahead = 0;
  const walk_events events = file_events(
      [&](const std::string& path, const walked_file& where) {
        if (where.taken) {
          --ahead;
          ++with_token[path.substr(0, path.rfind('/'))];
        }
      },
      [&](const std::string& path, const walked_file&) {
        most_ahead = std::max(most_ahead, ++ahead);
        return token_for(path);
      });
  const std::string root = scratch.work() + "/d";
  walk_tree(root, options, events);
  EXPECT_EQ(most_ahead, 1500u);
  // d's files sort after its two directories: they wait while the walk is in d/a and in d/b.
  EXPECT_EQ(with_token[root], 1100);
  EXPECT_EQ(with_token[root + "/a"], 400);
  EXPECT_EQ(with_token[root + "/b"], 400);
}

struct listed_fixture {
  scratch_dir scratch;
  platform::walk_directory_handle directory;
  std::vector<tree_job> submitted;
  listed_runs runs{[this](tree_job&& job) { submitted.push_back(std::move(job)); }, [] {}};

  // The files of `contents` in d, listed in the order given.
  std::vector<std::shared_ptr<listed_file>> list(
      const std::vector<std::pair<std::string, std::string>>& contents) {
    scratch.make_dir("d");
    for (const auto& c : contents) scratch.write_file("d/" + c.first, c.second);
    const std::string root = scratch.work() + "/d";
    directory = platform::open_walk_root(root, false);
    const walked_file where{platform::directory_place(*directory), root.size() + 1, nullptr};
    std::vector<std::shared_ptr<listed_file>> tokens;
    tokens.reserve(contents.size());
    for (const auto& c : contents) tokens.push_back(runs.add_listed(root + "/" + c.first, where));
    return tokens;
  }
};

// The kind of each job, by name.
std::vector<std::string> kinds(const std::vector<tree_job>& jobs) {
  std::vector<std::string> k;
  k.reserve(jobs.size());
  for (const tree_job& job : jobs) {
    k.push_back(std::holds_alternative<digest_listed_job>(job)   ? "digest_listed"
                : std::holds_alternative<report_listed_job>(job) ? "report_listed"
                : std::holds_alternative<record_job>(job)        ? "record"
                                                                 : "other");
  }
  return k;
}

// Whichever of the two jobs comes to a file first digests it, and the other passes it over: each
// file is read once, and its record is its digest, in every order of the jobs, also where one of
// them has not yet come to it.
TEST(tree_listed, each_file_is_digested_once_by_whichever_job_comes_first) {
  const std::vector<std::pair<std::string, std::string>> contents = {
      {"c", "xyz"}, {"a", "abc"}, {"d", "a"}, {"b", ""}};
  // The jobs by their place in `submitted`: the listing's run first, then two runs in the walk's
  // order (a; then b, c, d), run in these orders; in the last the listing's run is held up, and
  // the runs in the walk's order take every file.
  const std::vector<std::vector<std::size_t>> orders = {
      {0, 1, 2}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {1, 2}};
  for (const std::vector<std::size_t>& order : orders) {
    listed_fixture f;
    const std::vector<std::shared_ptr<listed_file>> tokens = f.list(contents);
    f.runs.add_in_order(tokens[1]);
    f.runs.hand_over();
    for (const std::size_t i : {3, 0, 2}) f.runs.add_in_order(tokens[i]);
    f.runs.hand_over();
    ASSERT_EQ(kinds(f.submitted),
              (std::vector<std::string>{"digest_listed", "report_listed", "report_listed"}));

    std::atomic<std::uint64_t> bytes_read{0};
    progress_line progress(false, 1);
    for (const std::size_t i : order) do_job(f.submitted[i], {}, false, bytes_read, progress);
    SCOPED_TRACE(testing::PrintToString(order));
    EXPECT_EQ(bytes_read, 7u) << "a file read twice, or not at all";
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const listed_file& file = *std::static_pointer_cast<listed_file>(tokens[i]);
      EXPECT_EQ(file.recorded.outcome, path_outcome::recorded);
      EXPECT_EQ(to_hex(file.recorded.value.data(), file.recorded.value.size()),
                hex_digest(contents[i].second))
          << file.path;
    }
  }
}

// A listing's run is submitted once full, and before any job that may take one of its files in the
// walk's order.
TEST(tree_listed, a_listings_run_goes_before_the_files_taken_in_order) {
  listed_fixture f;
  std::vector<std::pair<std::string, std::string>> contents;
  contents.reserve(70);
  for (int i = 0; i < 70; ++i) contents.push_back({"f" + std::to_string(i), "x"});
  const std::vector<std::shared_ptr<listed_file>> tokens = f.list(contents);
  // 64 make a run, submitted at once; the other 6 wait for more.
  EXPECT_EQ(kinds(f.submitted), std::vector<std::string>{"digest_listed"});
  f.runs.add_in_order(tokens[69]);
  EXPECT_EQ(kinds(f.submitted), (std::vector<std::string>{"digest_listed", "digest_listed"}));
  EXPECT_EQ(std::get<digest_listed_job>(f.submitted[1]).run->count, 6u);
  f.runs.hand_over();
  ASSERT_EQ(f.submitted.size(), 3u);
  EXPECT_EQ(kinds(f.submitted)[2], "report_listed");
  EXPECT_EQ(std::get<report_listed_job>(f.submitted[2]).in_order.size(), 1u);

  // A run of the walk's order is submitted once it holds 64 files, and before any other job.
  for (int i = 0; i < 65; ++i) f.runs.add_in_order(tokens[i]);
  ASSERT_EQ(f.submitted.size(), 4u);
  EXPECT_EQ(std::get<report_listed_job>(f.submitted[3]).in_order.size(), 64u);
  f.runs.submit(record_job{});
  EXPECT_EQ(kinds(f.submitted),
            (std::vector<std::string>{"digest_listed", "digest_listed", "report_listed",
                                      "report_listed", "report_listed", "record"}));
  EXPECT_EQ(std::get<report_listed_job>(f.submitted[4]).in_order.size(), 1u);
}

// Past the most files that are handed on as listed, the rest of a very large directory comes the
// usual way, each in its place among them in byte order. Compared line by line: a diff of the
// whole output would be too large to show.
TEST(tree_listed, the_rest_of_a_very_large_directory_comes_in_its_place) {
  const scratch_dir scratch;
  scratch.make_dir("d");
  std::vector<std::string> expected;
  for (int i = 0; i < 34000; ++i) {
    const std::string n = std::to_string(i);
    scratch.write_file("d/f" + n, n);
    expected.push_back(line(hex_digest(n), "d/f" + n));
  }
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return a.substr(digest_line_path_at) < b.substr(digest_line_path_at);
  });
  const run_result r = run_dravik_tree(scratch, {"d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.out.size();) {
    const std::size_t end = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, end - at + 1));
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), expected.size());
  const auto differs = std::mismatch(lines.begin(), lines.end(), expected.begin());
  EXPECT_TRUE(differs.first == lines.end()) << "line " << differs.first - lines.begin() + 1 << ": "
                                            << *differs.first << "expected " << *differs.second;
}

}  // namespace
