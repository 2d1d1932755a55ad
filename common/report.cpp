#include "report.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "exit_status.h"
#include "platform.h"

namespace {

// Set by the first write to standard output that fails. A failed write can leave the stdio buffer
// empty, and then the final flush alone would not tell.
bool standard_output_failed = false;

// The width of the progress line on the terminal, 0 while none is shown.
std::size_t progress_width = 0;
// Whether standard output goes to a terminal too, so that its lines would land on the progress
// line; settled when the first progress line is drawn.
bool output_on_terminal = false;

void clear_progress() {
  if (progress_width > 0) {
    const std::string blank = "\r" + std::string(progress_width, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    progress_width = 0;
  }
}

void write_out(const std::string& text) {
  if (output_on_terminal) {
    clear_progress();
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    standard_output_failed = true;
  }
}

// Standard error is unbuffered: one write a message keeps it whole.
void write_err(const std::string& text) {
  clear_progress();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

const char tree_name[] = "dravik-tree";

std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Bytes in binary units, one decimal from KiB up.
std::string size_text(double bytes) {
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  if (bytes < 1024) {
    return std::to_string(static_cast<unsigned>(bytes)) + " B";
  }
  std::size_t unit = 0;
  bytes /= 1024;
  while (bytes >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
  return text;
}

std::string digest_text(const digest& value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(digest_hex_digits);
  for (std::uint8_t b : value) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0F]);
  }
  return text;
}

std::string cannot_open_text(const std::string& path) {
  return "Can't open " + path + "\n";
}

std::string cannot_read_text(const std::string& path) {
  return "Can't read " + path + "\n";
}

}  // namespace

std::string check_line_text(const digest& value, const std::string& path) {
  std::string line;
  line.reserve(check_line_path_position + path.size() + 1);
  line.append(check_line_marker, check_line_marker_length);
  line.append(digest_text(value));
  line.push_back(' ');
  line.append(path);
  line.push_back('\n');
  return line;
}

void report_path(path_outcome outcome, const std::string& path, const digest& value) {
  switch (outcome) {
    case path_outcome::recorded:
      break;
    case path_outcome::cannot_open:
      write_err(cannot_open_text(path));
      break;
    case path_outcome::cannot_read:
      write_err(cannot_read_text(path));
      break;
    case path_outcome::name_has_line_break:
      write_err("Can't record a name with a line break: " + path + "\n");
      return;
    case path_outcome::name_has_end_of_file:
      write_err("Can't record a name with a byte 1A: " + path + "\n");
      return;
    case path_outcome::name_too_long:
      write_err("Can't record a name longer than " + std::to_string(check_line_path_max) +
                " bytes: " + path + "\n");
      return;
  }
  write_out(check_line_text(value, path));
}

void report_check_line(line_outcome outcome, const check_entry& entry, const digest& actual) {
  switch (outcome) {
    case line_outcome::ok:
      write_out("OK: " + entry.path + "\n");
      return;
    case line_outcome::failed:
      break;
    case line_outcome::cannot_open:
      write_err(cannot_open_text(entry.path));
      break;
    case line_outcome::cannot_read:
      write_err(cannot_read_text(entry.path));
      break;
  }
  write_err("FAILED: " + entry.path + "\n EXPECTED: " + digest_text(entry.expected) +
            "\n    FOUND: " + digest_text(actual) + "\n");
}

void report_check_file(read_outcome outcome, const std::string& path) {
  switch (outcome) {
    case read_outcome::read:
      return;
    case read_outcome::cannot_open:
      write_err(cannot_open_text(path));
      return;
    case read_outcome::cannot_read:
      write_err(cannot_read_text(path));
      return;
  }
}

void report_unopened_argument(const std::string& argument) {
  write_err(cannot_open_text(argument));
}

void report_no_files_checked(const std::string& program_name) {
  report_nothing_checked();
  print_usage(program_name);
}

void report_no_check_lines(const std::string& what) {
  write_err("No Veltrane II hash lines found in " + what + "\n");
}

void report_no_check_lines_among(std::size_t check_file_arguments, const std::string& first) {
  if (check_file_arguments == 1) {
    report_no_check_lines(first);
  } else if (check_file_arguments == 0) {
    report_no_check_lines("(no check file named)");
  } else {
    report_no_check_lines("any of the " + std::to_string(check_file_arguments) + " check files");
  }
}

void report_out_of_memory() {
  // Threads that run out together: the first one reports and ends the process, the others wait
  // for that end.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  std::fflush(stdout);
  std::fputs("Out of memory!", stderr);
  // Without the destructors of static objects, which other threads may still be using; the
  // streams are flushed above (standard error is unbuffered).
  std::_Exit(exit_out_of_memory);
}

void print_usage(const std::string& program_name) {
  write_out(
      "\n"
      "syntax:\n" +
      program_name +
      " [-c|-h][-q] file name[s]\n"
      "    -c = check files against previous check values\n"
      "    -g = generate Veltrane II check values (default)\n"
      "    -h = display this help\n"
      "For example,\n"
      "dravik test.txt > check.txt\n"
      "generates check value for test.txt in check.txt, and\n"
      "dravik -c check.txt\n"
      "checks test.txt against the check value in check.txt\n"
      "Written by the dravik authors.\n"
      "Released under the MIT License.\n");
  std::exit(exit_usage);
}

void close_standard_output(run_tally& tally) {
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  const bool closed = std::fclose(stdout) == 0;
  if (!flushed || !closed || standard_output_failed) {
    write_err("Can't write to standard output\n");
    count_output_failure(tally);
  }
}

void report_nothing_checked() {
  write_err("No files checked.\n");
}

void report_new_file(const std::string& path) {
  write_err("NEW: " + path + "\n");
}

void report_loop(const std::string& path) {
  write_err(std::string(tree_name) + ": Loop not entered: " + path + "\n");
}

void report_summary(const run_tally& tally) {
  const struct {
    std::uint64_t count;
    const char* one;
    const char* many;
  } counts[] = {
      {tally.failed_lines, "line FAILED", "lines FAILED"},
      {tally.unread, "file or directory could not be opened or read",
       "files or directories could not be opened or read"},
      {tally.new_files, "file is NEW", "files are NEW"},
      {tally.not_recorded, "name could not be recorded", "names could not be recorded"},
      {tally.links_not_followed, "link was not followed", "links were not followed"},
  };
  std::string text;
  for (const auto& c : counts) {
    if (c.count > 0) {
      text += std::string(tree_name) + ": WARNING: " + counted(c.count, c.one, c.many) + "\n";
    }
  }
  if (!text.empty()) {
    write_err(text);
  }
}

void report_option_error(const std::string& message) {
  write_err(std::string(tree_name) + ": " + message + "\nTry '" + tree_name + " --help'.\n");
  std::fflush(stdout);
  std::exit(exit_usage);
}

void print_tree_help() {
  write_out(
      "Usage: dravik-tree [OPTION]... [PATH]...\n"
      "  or:  dravik-tree -c [OPTION]... [LIST]...\n"
      "Print the Veltrane II check line of every regular file under each PATH (the\n"
      "current directory by default), in the byte order of the paths; with -c, verify\n"
      "the check files LIST as dravik -c does. Files are digested on all cores.\n"
      "\n"
      "  -c, --check        verify the check lines of the LIST files\n"
      "      --audit=DIR    with -c: also report, as NEW, every regular file under DIR\n"
      "                       that no check line names\n"
      "  -j, --jobs=N       up to N files at a time (default: one per hardware thread)\n"
      "  -L, --follow       follow symbolic links; a loop is reported, not entered\n"
      "  -q, --quiet        print no OK lines and no progress\n"
      "  -h, --help         display this help and exit\n"
      "      --version      output version information and exit\n"
      "\n"
      "Exit status: 0 if all went well, 1 for a usage error, 2 if anything could not\n"
      "be read, recorded or verified or a file was NEW, 4 if memory ran out.\n");
}

void print_tree_version(const std::string& version) {
  write_out(std::string(tree_name) + " (dravik) " + version +
            "\n"
            "Written by the dravik authors.\n"
            "Released under the MIT License.\n");
}

void report_progress(std::uint64_t files, std::uint64_t bytes, double seconds) {
  if (progress_width == 0) {
    output_on_terminal = platform::is_terminal(stdout);
  }
  const double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  const std::string line = counted(files, "file", "files") + ", " +
                           size_text(static_cast<double>(bytes)) + ", " + size_text(rate) + "/s";
  // Padded over a longer line before it, so that no tail of it is left.
  std::string text = "\r" + line;
  if (line.size() < progress_width) {
    text.append(progress_width - line.size(), ' ');
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  progress_width = std::max(progress_width, line.size());
}

void erase_progress() {
  clear_progress();
}
