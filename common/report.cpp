#include "report.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "exit_status.h"
#include "output.h"
#include "platform.h"

namespace {

// Writes the digest_hex_digits digits of `value` at `out`.
void write_digest_digits(const digest& value, char* out) {
  static const char digits[] = "0123456789ABCDEF";
  for (std::uint8_t b : value) {
    *out++ = digits[b >> 4];
    *out++ = digits[b & 0x0F];
  }
}

std::string digest_text(const digest& value) {
  std::string text(digest_hex_digits, '\0');
  write_digest_digits(value, text.data());
  return text;
}

std::string cannot_open_text(const std::string& path) {
  return "Can't open " + path + "\n";
}

std::string cannot_read_text(const std::string& path) {
  return "Can't read " + path + "\n";
}

}  // namespace

// Written once for every file of a tree, on the one writer: built in place.
std::string check_line_text(const digest& value, const std::string& path) {
  std::string line(check_line_path_position + path.size() + 1, '\0');
  char* out = std::copy_n(check_line_marker, check_line_marker_length, line.data());
  write_digest_digits(value, out);
  out += digest_hex_digits;
  *out++ = ' ';
  out = std::copy(path.begin(), path.end(), out);
  *out = '\n';
  return line;
}

void report_path_message(path_outcome outcome, const std::string& path) {
  switch (outcome) {
    case path_outcome::recorded:
    case path_outcome::not_regular:
    case path_outcome::link_not_followed:
      return;
    case path_outcome::cannot_open:
      write_err(cannot_open_text(path));
      return;
    case path_outcome::cannot_read:
      write_err(cannot_read_text(path));
      return;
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
}

void report_path(path_outcome outcome, const std::string& path, const digest& value) {
  report_path_message(outcome, path);
  // A file that could not be read still gets its line, of zeros.
  if (outcome == path_outcome::recorded || outcome == path_outcome::cannot_open ||
      outcome == path_outcome::cannot_read) {
    write_out(check_line_text(value, path));
  }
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
  flush_output();
  std::exit(exit_usage);
}

void report_nothing_checked() {
  write_err("No files checked.\n");
}
