#include "progress_draw.h"

#include <algorithm>
#include <cstdio>

#include "counted_text.h"
#include "output.h"
#include "platform.h"

namespace {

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
  draw_status_line(line, columns(line));
}

void erase_progress() {
  erase_status_line();
}
