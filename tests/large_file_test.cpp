// A file larger than 4 GiB, sparse so that it costs no disk: sizes and offsets must not wrap at
// 32 bits. Slow (every byte passes through the engine), so CTest labels it "large".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "expected_output.h"
#include "run_dravik.h"

namespace {

// The build gives every file 64-bit offsets, also on 32-bit targets; without them the offset
// below would not fit.
static_assert(sizeof(off_t) >= 8, "file offsets must have 64 bits");

// "start", zeros up to offset 2^32, then "end": 2^32 + 3 bytes. The digest was taken by feeding
// the engine those bytes one `step` at a time.
const std::string h_big = "CBF717D6675DC329F6027DFBDBB5DCFCFB6215768385FC412638D4027228244C";

TEST(large_file, file_over_4_gib_is_digested_whole) {
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  const std::string path = scratch.work() + "/big";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "start", 5, 0), 5);
  ASSERT_EQ(pwrite(fd, "end", 3, off_t{1} << 32), 3);
  ASSERT_EQ(close(fd), 0);

  const run_result r = run_dravik(scratch, {"big", "test.txt"});
  EXPECT_EQ(r.out, "==>" + h_big + " big\n==>" + h_abc + " test.txt\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
