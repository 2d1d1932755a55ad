#include "output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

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

// The width of the status line on the terminal, 0 while none is shown.
std::size_t status_width = 0;
// Whether standard output goes to a terminal too, so that its lines would land on the status
// line; settled when the first status line is drawn.
bool output_on_terminal = false;

void clear_status_line() {
  if (status_width > 0) {
    const std::string blank = "\r" + std::string(status_width, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    status_width = 0;
  }
}

}  // namespace

void write_out(const std::string& text) {
  if (output_on_terminal) {
    clear_status_line();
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
  clear_status_line();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void draw_status_line(const std::string& line, std::size_t width) {
  if (status_width == 0) {
    output_on_terminal = platform::is_terminal(stdout);
  }
  // Padded over a longer line before it, so that no tail of it is left.
  std::string text = "\r" + line;
  if (width < status_width) {
    text.append(status_width - width, ' ');
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  status_width = std::max(status_width, width);
}

void erase_status_line() {
  clear_status_line();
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
