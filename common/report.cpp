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
#include "platform.h"

namespace {

// Standard output is held here, not in the C library's buffer, which hands on its blocks cut
// wherever they fill. Every text handed to write_out is whole lines, and every write of standard
// output ends at the end of a line: it is the lines held that fit in one block, or one longer line
// alone. So a process that ends at any moment, SIGKILL included, leaves whole lines only, but for
// one case that no program can prevent: on Linux a fatal signal (SIGKILL, or SIGTERM and SIGINT
// without a handler) that comes while a write to a regular file is under way may end that write
// at a page boundary of the file, with the part before it stored. A write here crosses at most one
// such boundary, being at most 4096 bytes unless it is one longer line; a write of at most 4096
// bytes to a pipe is never split.
constexpr std::size_t most_held = 4096;
char held[most_held];
std::size_t held_size = 0;
// 0 until the streams are set up, and on a terminal: each line goes out at once.
std::size_t block_size = 0;
// Taken for each write of standard output. Its lines come from one thread, but when memory runs
// out any thread may flush them. Nothing that is done while it is held allocates, so the thread
// that holds it never comes to report_out_of_memory.
std::mutex output_lock;

// Set by the first write to standard output that fails. A later write can succeed, and the final
// one may have nothing left to write, so neither alone would tell.
bool standard_output_failed = false;

void write_through(const char* text, std::size_t size) {
  if (size > 0 && !platform::write_standard_output(text, size)) {
    standard_output_failed = true;
  }
}

void flush_held() {
  write_through(held, held_size);
  held_size = 0;
}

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
  const std::lock_guard<std::mutex> lock(output_lock);
  const char* next = text.data();
  const char* const end = next + text.size();
  while (next < end) {
    const void* line_end = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
    const std::size_t length = static_cast<std::size_t>(
        (line_end != nullptr ? static_cast<const char*>(line_end) + 1 : end) - next);
    if (held_size + length > block_size) {
      flush_held();
    }
    if (length > block_size) {
      write_through(next, length);
    } else {
      std::memcpy(held + held_size, next, length);
      held_size += length;
    }
    next += length;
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

namespace {

// A resource that ran out ends the run. Threads that run out together: the first one reports and
// ends the process, the others wait for that end.
[[noreturn]] void end_for_lack_of(const char* message) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  flush_output();
  std::fputs(message, stderr);
  // Without the destructors of static objects, which other threads may still be using; the
  // streams are flushed above (standard error is unbuffered).
  std::_Exit(exit_out_of_memory);
}

}  // namespace

void report_out_of_memory() {
  end_for_lack_of("Out of memory!");
}

void report_out_of_descriptors() {
  end_for_lack_of("Too many open files!");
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

void set_up_output() {
  block_size = std::min(platform::set_up_standard_streams(), most_held);
}

void flush_output() {
  const std::lock_guard<std::mutex> lock(output_lock);
  flush_held();
}

void close_standard_output(run_tally& tally) {
  flush_output();
  // Nothing went through the stream's buffer, but closing can still fail: a network file system
  // reports its write errors there.
  const bool closed = std::fclose(stdout) == 0;
  if (!closed || standard_output_failed) {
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

void report_missing_file(const std::string& path) {
  write_err("MISSING: " + path + "\n");
}

void report_moved_file(const std::string& path, const std::string& from) {
  write_err("MOVED: " + path + " (from " + from + ")\n");
}

void report_duplicate_line(const std::string& path) {
  write_err(std::string(tree_name) + ": Duplicate line left out: " + path + "\n");
}

void report_update_refused(const std::string& list, update_refusal why) {
  const std::string reason =
      why == update_refusal::is_standard_output
          ? "standard output writes to it (a shell's '> " + list + "' empties it before the run)"
          : std::string("it is not a regular file");
  write_err(std::string(tree_name) + ": will not update '" + list + "': " + reason +
            "; nothing was written\n");
}

void report_list_not_written(const std::string& list, const std::string& reason) {
  write_err(std::string(tree_name) + ": Can't write the update of " + list + ": " + reason + "\n");
}

void report_list_kept(const std::string& list) {
  write_err(std::string(tree_name) + ": Not updated, left as it was: " + list + "\n");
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
      {tally.missing_files, "file is MISSING", "files are MISSING"},
      {tally.moved_files, "file was MOVED", "files were MOVED"},
      {tally.lists_not_updated, "check file was not updated", "check files were not updated"},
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
  flush_output();
  std::exit(exit_usage);
}

void print_tree_help() {
  write_out(
      "Usage: dravik-tree [OPTION]... [PATH]...\n"
      "  or:  dravik-tree -c [OPTION]... [LIST]...\n"
      "  or:  dravik-tree --update=LIST [OPTION]... [PATH]...\n"
      "Print the Veltrane II check line of every regular file under each PATH (the\n"
      "current directory by default), in the byte order of the paths; with -c, verify\n"
      "the check files LIST as dravik -c does; with --update, rewrite LIST to list the\n"
      "files under the PATHs. Files are digested on all cores.\n"
      "\n"
      "  -c, --check        verify the check lines of the LIST files\n"
      "      --audit=DIR    with -c: also report, as NEW, every regular file under DIR\n"
      "                       that no check line names\n"
      "      --update=LIST  bring the check file LIST up to date with the PATHs: add\n"
      "                       the files it lacks, drop those gone, and read no file\n"
      "                       that it names\n"
      "  -j, --jobs=N       up to N files at a time (default: one per usable processor)\n"
      "  -L, --follow       follow symbolic links; a loop is reported, not entered\n"
      "  -x, --one-file-system  enter no directory on another file system than its PATH\n"
      "      --exclude=PATTERN  leave out every entry whose name matches PATTERN (\"*\"\n"
      "                       any run, \"?\" one character), or with a \"/\" in PATTERN\n"
      "                       whose path below the PATH does; a directory left out is\n"
      "                       not entered\n"
      "      --exclude-from=FILE  the same for each line of FILE\n"
      "      --shard=K/N    handle only the files, or with -c the check lines, whose\n"
      "                       paths fall in shard K of N (1 <= K <= N); the N outputs\n"
      "                       merge with: LC_ALL=C sort -m -t ' ' -k2\n"
      "  -q, --quiet        print no OK lines and no progress\n"
      "  -h, --help         display this help and exit\n"
      "      --version      output version information and exit\n"
      "\n"
      "Exit status: 0 if all went well, 1 for a usage error, 2 if anything could not\n"
      "be read, recorded or verified, a file was NEW (but with --update) or LIST could\n"
      "not be updated, 4 if memory or file descriptors ran out.\n");
}

void print_tree_version(const std::string& version) {
  write_out(std::string(tree_name) + " (dravik) " + version +
            "\n"
            "Written by the dravik authors.\n"
            "Released under the MIT License.\n");
}

namespace {

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Columns that `text` takes, a character each.
std::size_t columns(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation_byte(c); }));
}

// `path` in at most `width` columns: its end, after "...", when it is longer; never a part of a
// character.
std::string shortened(const std::string& path, std::size_t width) {
  if (columns(path) <= width) {
    return path;
  }
  std::size_t start = path.size();
  std::size_t kept = 0;
  while (start > 0 && kept + 3 < width) {
    --start;
    if (!is_continuation_byte(path[start])) {
      ++kept;
    }
  }
  while (start < path.size() && is_continuation_byte(path[start])) {
    ++start;
  }
  return "..." + path.substr(start);
}

// Shorter than this, a path tells nothing.
constexpr std::size_t least_path_columns = 12;
// Without a width from the terminal.
constexpr std::size_t assumed_width = 80;

}  // namespace

void report_progress(const progress_state& state) {
  if (progress_width == 0) {
    output_on_terminal = platform::is_terminal(stdout);
  }
  std::string line = counted(state.files, "file", "files") + ", " +
                     size_text(static_cast<double>(state.bytes)) + ", " + size_text(state.rate) +
                     "/s";
  if (state.percent >= 0) {
    line += ", " + std::to_string(state.percent) + "% of the check files";
  }
  if (!state.slow_path.empty()) {
    const std::size_t width = platform::terminal_width(stderr);
    // The last column stays free: a line that fills it wraps on some terminals.
    const std::size_t room = (width > 0 ? width : assumed_width) - 1;
    const std::string reading = ", reading ";
    const std::size_t used = columns(line) + reading.size();
    if (room >= used + least_path_columns) {
      line += reading + shortened(state.slow_path, room - used);
    }
  }
  // Padded over a longer line before it, so that no tail of it is left.
  std::string text = "\r" + line;
  const std::size_t width = columns(line);
  if (width < progress_width) {
    text.append(progress_width - width, ' ');
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  progress_width = std::max(progress_width, width);
}

void erase_progress() {
  clear_progress();
}
