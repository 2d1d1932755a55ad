#include "report.h"

#include <cstdio>
#include <cstdlib>

#include "exit_status.h"

namespace {

// Set by the first write to standard output that fails. A failed write can leave the stdio buffer
// empty, and then the final flush alone would not tell.
bool standard_output_failed = false;

void write_out(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    standard_output_failed = true;
  }
}

// Standard error is unbuffered: one write a message keeps it whole.
void write_err(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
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
  write_err("No files checked.\n");
  print_usage(program_name);
}

void report_no_check_lines(const std::string& what) {
  write_err("No Veltrane II hash lines found in " + what + "\n");
}

void report_cannot_write() {
  write_err("Can't write to standard output\n");
}

void report_out_of_memory() {
  std::fflush(stdout);
  std::fputs("Out of memory!", stderr);
  std::exit(exit_out_of_memory);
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

bool close_standard_output() {
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  const bool closed = std::fclose(stdout) == 0;
  return flushed && closed && !standard_output_failed;
}
