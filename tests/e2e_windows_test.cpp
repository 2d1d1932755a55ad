// What dravik does on Windows alone: hidden and system entries, drive designators and both
// separators, matching without case distinction, names as the directory stores them, the
// 259-character path, CR LF line ends and the 512-byte buffer of a redirected standard output.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "expected_output.h"
#include "run_case.h"
#include "run_dravik.h"
#include "run_process.h"
#include "windows_files.h"

namespace {

// Standard output and standard error as the bytes that reached the files, unchanged.
struct raw_run {
  std::string out;
  std::string err;
  int status = -1;
};

enum class output_to { own_file, error_file, read_only_file };

raw_run run_raw(const scratch_dir& scratch, const std::vector<std::string>& args,
                output_to where = output_to::own_file) {
  const bool merged = where == output_to::error_file;
  process_options options;
  options.out_path = scratch.path() + "\\out";
  options.err_path = merged ? options.out_path : scratch.path() + "\\err";
  options.out_read_only = where == output_to::read_only_file;
  raw_run r;
  r.status = run_process(dravik_path(), args, scratch.work(), options);
  r.out = read_whole_file(options.out_path);
  if (!merged) r.err = read_whole_file(options.err_path);
  return r;
}

class windows_e2e : public ::testing::TestWithParam<run_case> {};

TEST_P(windows_e2e, prints_exactly_and_exits_with_the_status) {
  expect_run(GetParam());
}

const node sub_dir = dir("sub");
const node sub_file = file("sub/x.txt", "a");

INSTANTIATE_TEST_SUITE_P(
    paths, windows_e2e,
    ::testing::Values(
        run_case{.name = "backslash_is_a_separator",
                 .nodes = {sub_dir, sub_file, file("sub/y", "")},
                 .args = {"sub\\*.txt", "sub\\y"},
                 .out = line(h_a, "sub\\x.txt") + line(h_empty, "sub\\y"),
                 .status = 0},
        run_case{.name = "slash_and_mixed_separators_kept_as_typed",
                 .nodes = {sub_dir, dir("sub/in"), file("sub/in/z.txt", "abc"), sub_file},
                 .args = {"sub/*.txt", "sub/in\\*.txt", ".\\sub/x.txt"},
                 .out = line(h_a, "sub/x.txt") + line(h_abc, "sub/in\\z.txt") +
                        line(h_a, ".\\sub/x.txt"),
                 .status = 0},
        run_case{.name = "parent_directory_part",
                 .nodes = {sub_dir, sub_file},
                 .args = {"sub\\..\\sub\\x.txt", "..\\work\\sub\\*"},
                 .out = line(h_a, "sub\\..\\sub\\x.txt") + line(h_a, "..\\work\\sub\\x.txt"),
                 .status = 0},
        run_case{.name = "upper_case_name_prints_the_stored_name",
                 .nodes = {abc_file},
                 .args = {"TEST.TXT", "Test.*", "T?ST.TXT"},
                 .out = abc_line + abc_line + abc_line,
                 .status = 0},
        run_case{.name = "check_line_name_opens_without_case_distinction",
                 .nodes = {abc_file, file("list", line(h_abc, "TEST.TXT"))},
                 .args = {"-c", "LIST"},
                 .out = "OK: TEST.TXT\n",
                 .status = 0},
        run_case{.name = "plain_directories_are_never_yielded",
                 .nodes = {sub_dir, sub_file, abc_file},
                 .args = {"*", "sub", "sub\\", "sub\\.", "sub\\..", "sub/.", "C:"},
                 .out = abc_line,
                 .status = 0},
        run_case{.name = "missing_directory_part",
                 .nodes = {abc_file},
                 .args = {"nodir\\test.txt", "nodir\\*", "nodir\\", "test.txt\\", "test.txt\\*",
                          "test.txt\\x", "a|b", "a|*", "test.txt"},
                 .out = abc_line,
                 .err = "Can't open nodir\\test.txt\nCan't open nodir\\\nCan't open test.txt\\\n"
                        "Can't open test.txt\\x\nCan't open a|b\n",
                 .status = 2},
        run_case{.name = "check_file_written_with_backslashes",
                 .nodes = {sub_dir, sub_file,
                           file("list", line(h_a, "sub\\x.txt") + line(h_a, "sub/x.txt"))},
                 .args = {"-c", "list"},
                 .out = "OK: sub\\x.txt\nOK: sub/x.txt\n",
                 .status = 0}),
    [](const ::testing::TestParamInfo<run_case>& info) { return std::string(info.param.name); });

TEST(windows, hidden_and_system_files_are_matched_by_star) {
  scratch_dir scratch;
  scratch.write_file("h.txt", "a");
  scratch.write_file("s.txt", "abc");
  scratch.write_file("hs.txt", "");
  scratch.write_file("plain", "a");
  set_attributes(scratch, "h.txt", FILE_ATTRIBUTE_HIDDEN);
  set_attributes(scratch, "s.txt", FILE_ATTRIBUTE_SYSTEM);
  set_attributes(scratch, "hs.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  const run_result r = run_dravik(scratch, {"*"});
  EXPECT_EQ(sorted_lines(r.out), sorted_lines(line(h_a, "h.txt") + line(h_abc, "s.txt") +
                                              line(h_empty, "hs.txt") + line(h_a, "plain")));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A hidden or system directory is yielded like a file and then cannot be opened, in either mode;
// a plain one beside it is passed over.
TEST(windows, hidden_and_system_directories_are_yielded_and_cannot_be_opened) {
  scratch_dir scratch;
  scratch.make_dir("hid");
  scratch.make_dir("sys");
  scratch.make_dir("plain");
  set_attributes(scratch, "hid", FILE_ATTRIBUTE_HIDDEN);
  set_attributes(scratch, "sys", FILE_ATTRIBUTE_SYSTEM);

  const run_result by_star = run_dravik(scratch, {"*"});
  EXPECT_EQ(sorted_lines(by_star.out), sorted_lines(line(zeros, "hid") + line(zeros, "sys")));
  EXPECT_EQ(sorted_lines(by_star.err), sorted_lines("Can't open hid\nCan't open sys\n"));
  EXPECT_EQ(by_star.status, 2);

  const run_result by_name = run_dravik(scratch, {"HID", "sys", "plain"});
  EXPECT_EQ(by_name.out, line(zeros, "hid") + line(zeros, "sys"));
  EXPECT_EQ(by_name.err, "Can't open hid\nCan't open sys\n");
  EXPECT_EQ(by_name.status, 2);

  const run_result checked = run_dravik(scratch, {"-c", "hid", "plain"});
  EXPECT_EQ(checked.out, "");
  EXPECT_EQ(checked.err, "Can't open hid\n" + no_lines("any of the 2 check files"));
  EXPECT_EQ(checked.status, 2);

  scratch.write_file("list", line(h_abc, "sys"));
  const run_result named_by_line = run_dravik(scratch, {"-c", "list"});
  EXPECT_EQ(named_by_line.out, "");
  EXPECT_EQ(named_by_line.err, "Can't open sys\n" + failed("sys", h_abc, zeros));
  EXPECT_EQ(named_by_line.status, 2);
}

// "C:name" is relative to the current directory of drive C:, "C:\..." absolute; both are
// printed as typed, the drive letter's case included.
TEST(windows, drive_relative_and_absolute_arguments) {
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  scratch.make_dir("sub");
  scratch.write_file("sub/x.txt", "a");
  const std::string work = absolute_path(scratch.work());
  ASSERT_EQ(work[1], ':');
  const std::string drive = work.substr(0, 2);
  std::string lower_drive = drive;
  lower_drive[0] = static_cast<char>(lower_drive[0] - 'A' + 'a');

  const run_result r =
      run_dravik(scratch, {drive + "test.txt", lower_drive + "sub\\*", work + "\\sub\\*.TXT",
                           drive + "*.none", drive + "nothing"});
  EXPECT_EQ(r.out, line(h_abc, drive + "test.txt") + line(h_a, lower_drive + "sub\\x.txt") +
                       line(h_a, work + "\\sub\\x.txt"));
  EXPECT_EQ(r.err, "Can't open " + drive + "nothing\n");
  EXPECT_EQ(r.status, 2);

  scratch.write_file("list", line(h_a, work + "/sub/x.txt") + line(h_abc, drive + "test.txt"));
  const run_result checked = run_dravik(scratch, {"-c", work + "\\list"});
  EXPECT_EQ(checked.out, "OK: " + work + "/sub/x.txt\nOK: " + drive + "test.txt\n");
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 0);
}

// Check lines, OK reports, FAILED reports and messages all end in CR LF.
TEST(windows, every_line_ends_in_cr_lf) {
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  const raw_run generated = run_raw(scratch, {"test.txt", "gone"});
  EXPECT_EQ(generated.out, crlf(abc_line));
  EXPECT_EQ(generated.err, "Can't open gone\r\n");
  EXPECT_EQ(generated.status, 2);

  scratch.write_file("list", abc_line + line(h_a, "test.txt"));
  const raw_run checked = run_raw(scratch, {"-c", "list"});
  EXPECT_EQ(checked.out, "OK: test.txt\r\n");
  EXPECT_EQ(checked.err, crlf(failed("test.txt", h_a, h_abc)));
  EXPECT_EQ(checked.status, 2);

  const raw_run none = run_raw(scratch, {"-c"});
  EXPECT_EQ(none.err, crlf(no_lines("(no check file named)")));
}

// The usage text names the program file by its full Windows path, not as it was started.
TEST(windows, usage_names_the_full_path_of_the_program_file) {
  scratch_dir scratch;
  const raw_run r = run_raw(scratch, {"-h"});
  const std::string path = absolute_path(DRAVIK_BINARY);
  ASSERT_EQ(path.find('/'), std::string::npos) << path;
  ASSERT_EQ(path.substr(1, 2), ":\\") << path;
  EXPECT_EQ(r.out, crlf(usage_text()));
  EXPECT_NE(r.out.find("\r\n" + path + " [-c|-h][-q] file name[s]\r\n"), std::string::npos);
  EXPECT_EQ(r.status, 1);
}

// Redirected, standard output goes out in blocks of at most 512 bytes (counted before CR is
// added), each of whole lines, while standard error is written at once, so with both in one file
// a complaint stands after the blocks already written and ahead of the rest.
TEST(windows, redirected_output_is_written_in_blocks_of_512_bytes) {
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  std::string list;
  for (int i = 0; i < 100; ++i) list += abc_line;
  list += line(h_abc, "gone");
  for (int i = 0; i < 20; ++i) list += abc_line;
  scratch.write_file("list", list);

  const raw_run r = run_raw(scratch, {"-c", "list"}, output_to::error_file);
  std::string ok_lines;
  for (int i = 0; i < 120; ++i) ok_lines += ok_test;
  // 100 reports of 13 bytes stand before the failure: a block holds 39 of them (507 bytes), two
  // blocks are out, 22 reports wait.
  const std::size_t written = 2 * 39 * 13;
  const std::string complaint = "Can't open gone\n" + failed("gone", h_abc, zeros);
  EXPECT_EQ(r.out,
            crlf(ok_lines.substr(0, written)) + crlf(complaint) + crlf(ok_lines.substr(written)));
  EXPECT_EQ(r.status, 2);
}

// Every write to standard output fails: the failure is reported once, at the end, and the run's
// status says so; the usage text keeps its status 1.
TEST(windows, failed_writes_to_standard_output_are_reported) {
  scratch_dir scratch;
  scratch.write_file("test.txt", "abc");
  const raw_run generated = run_raw(scratch, {"test.txt", "gone"}, output_to::read_only_file);
  EXPECT_EQ(generated.err, "Can't open gone\r\nCan't write to standard output\r\n");
  EXPECT_EQ(generated.status, 2);

  const raw_run usage = run_raw(scratch, {"-h"}, output_to::read_only_file);
  EXPECT_EQ(usage.err, "");
  EXPECT_EQ(usage.status, 1);
}

// Makes directories under the scratch tree so that `relative` + the name "f..." is exactly
// `length` characters; returns the relative path.
std::string path_of_length(const scratch_dir& scratch, std::size_t length) {
  const std::string directory = std::string(200, 'p') + "\\";
  scratch.make_dir(directory);
  return directory + std::string(length - directory.size(), 'f');
}

// Paths have room for 259 characters: a longer one is never opened, nor cut to fit.
TEST(windows, paths_longer_than_259_characters_are_not_opened) {
  scratch_dir scratch;
  const std::string fits = path_of_length(scratch, 259);
  const std::string too_long = fits + "g";
  scratch.write_file(fits, "abc");
  scratch.write_file(too_long, "abc");
  scratch.write_file(fits.substr(0, 201) + "list", line(h_abc, fits) + line(h_abc, too_long));

  const run_result generated = run_dravik(scratch, {fits, too_long});
  EXPECT_EQ(generated.out, line(h_abc, fits) + line(zeros, too_long));
  EXPECT_EQ(generated.err, "Can't open " + too_long + "\n");
  EXPECT_EQ(generated.status, 2);

  const run_result by_pattern = run_dravik(scratch, {fits.substr(0, 201) + "f*"});
  EXPECT_EQ(sorted_lines(by_pattern.out), sorted_lines(line(h_abc, fits) + line(zeros, too_long)));
  EXPECT_EQ(by_pattern.err, "Can't open " + too_long + "\n");

  const run_result checked = run_dravik(scratch, {"-c", fits.substr(0, 201) + "list"});
  EXPECT_EQ(checked.out, "OK: " + fits + "\n");
  EXPECT_EQ(checked.err, "Can't open " + too_long + "\n" + failed(too_long, h_abc, zeros));
  EXPECT_EQ(checked.status, 2);
}

// A directory part longer than 255 characters, or reaching past the first 260 of the argument, is
// kept whole: the paths are the files' own, and only those longer than 259 fail to open.
TEST(windows, long_directory_parts_are_never_cut) {
  scratch_dir scratch;
  const std::string outer = std::string(200, 'p') + "\\";
  const std::string directory = outer + std::string(55, 'q') + "\\";
  ASSERT_EQ(directory.size(), 257u);
  scratch.make_dir(outer);
  scratch.make_dir(directory);
  scratch.write_file(directory + "a", "a");
  scratch.write_file(directory + "abc", "abc");
  scratch.write_file(outer + "a", "abc");

  const run_result r = run_dravik(scratch, {directory + "a*", directory + "*"});
  EXPECT_EQ(sorted_lines(r.out),
            sorted_lines(line(h_a, directory + "a") + line(zeros, directory + "abc") +
                         line(h_a, directory + "a") + line(zeros, directory + "abc")));
  const std::string cannot_open = "Can't open " + directory + "abc\n";
  EXPECT_EQ(r.err, cannot_open + cannot_open);
  EXPECT_EQ(r.status, 2);
}

}  // namespace
