// Files that dravik-tree's workers digest together, one in each of the engine's lanes: of every
// size around the read block, large ones among runs of small ones so that the lanes end in many
// orders, and a large directory whose runs of listed files share the lanes too. Every line is
// dravik's, byte for byte and in the walk's order, at one job and at eight, and so is every line of
// the check of them, failures included. ThreadSanitizer runs it too.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_dravik.h"

namespace {

constexpr std::size_t block = 16384;

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

class files_in_lanes : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.make_dir("t");
    scratch.make_dir("t/mixed");
    scratch.make_dir("t/wide");
    // Each large file comes between small ones, and the sizes around the block end together
    // or one block apart.
    const std::vector<std::size_t> sizes = {0,
                                            1,
                                            2,
                                            255,
                                            block - 1,
                                            block,
                                            block + 1,
                                            2 * block - 1,
                                            2 * block,
                                            2 * block + 1,
                                            3 * block,
                                            1 << 20,
                                            (3 << 20) + 7};
    unsigned seed = 1;
    for (std::size_t round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::size_t size = sizes[(i * 5 + round * 3) % sizes.size()];
        scratch.write_file("t/mixed/r" + std::to_string(round) + "-" + std::to_string(100 + i),
                           random_bytes(size, seed++));
        for (std::size_t small = 0; small < i % 4; ++small) {
          scratch.write_file("t/mixed/r" + std::to_string(round) + "-" + std::to_string(100 + i) +
                                 "-" + std::to_string(small),
                             random_bytes(seed % 700, seed));
          ++seed;
        }
      }
    }
    // More files than a directory lists before it hands them on as listed.
    for (std::size_t i = 0; i < 1100; ++i) {
      const std::size_t size = i % 97 == 0 ? 5 * block + i : (i * 37) % (3 * block);
      scratch.write_file("t/wide/f" + std::to_string(10000 + i), random_bytes(size, seed++));
    }
  }

  scratch_dir scratch;
};

std::vector<std::string> paths_of(const std::string& lines) {
  std::vector<std::string> paths;
  std::istringstream in(lines);
  for (std::string l; std::getline(in, l);) paths.push_back(l.substr(3 + 64 + 1));
  return paths;
}

TEST_F(files_in_lanes, every_line_is_dravik_s_in_the_walk_s_order) {
  std::string first_out;
  for (const char* jobs : {"-j1", "-j8"}) {
    const run_result made = run_dravik_tree(scratch, {jobs, "t"});
    EXPECT_EQ(made.err, "") << jobs;
    EXPECT_EQ(made.status, 0) << jobs;
    const std::vector<std::string> paths = paths_of(made.out);
    ASSERT_EQ(paths.size(), 3 * (13 + 18) + 1100u) << jobs;
    const run_result dravik = run_dravik(scratch, paths);
    EXPECT_EQ(made.out, dravik.out) << jobs;
    if (first_out.empty()) first_out = made.out;
    EXPECT_EQ(made.out, first_out) << jobs;
  }
}

TEST_F(files_in_lanes, the_check_of_them_is_dravik_s) {
  const run_result made = run_dravik_tree(scratch, {"t"});
  ASSERT_EQ(made.status, 0);
  // A digest changed in a large file and in a small one, and a file that is gone.
  std::string list = made.out;
  for (const std::string& path : {std::string("t/mixed/r1-111"), std::string("t/wide/f10500")}) {
    const std::size_t at = list.find(" " + path + "\n");
    ASSERT_NE(at, std::string::npos) << path;
    char& digit = list[at - 64];
    digit = digit == '0' ? '1' : '0';
  }
  list += "==>" + std::string(64, 'A') + " t/mixed/gone\n";
  scratch.write_file("list", list);
  const run_result dravik = run_dravik(scratch, {"-c", "list"});
  EXPECT_EQ(dravik.status, 2);
  for (const char* jobs : {"-j1", "-j8"}) {
    const run_result checked = run_dravik_tree(scratch, {jobs, "-c", "list"});
    EXPECT_EQ(checked.out, dravik.out) << jobs;
    // dravik-tree sums up the failures at the end.
    EXPECT_EQ(checked.err, dravik.err +
                               "dravik-tree: WARNING: 3 lines FAILED\n"
                               "dravik-tree: WARNING: 1 file or directory could not be "
                               "opened or read\n")
        << jobs;
    EXPECT_EQ(checked.status, dravik.status) << jobs;
  }
}

}  // namespace
