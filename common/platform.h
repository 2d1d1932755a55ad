// What differs between platforms for both commands: path syntax, the directory search and its
// attribute rule, telling a directory from a file, files' identities, terminals, the writing of
// standard output, and the program's own path. One implementation file per platform; nothing else
// depends on the platform.
#ifndef DRAVIK_PLATFORM_H
#define DRAVIK_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace platform {

bool is_path_separator(char c);

// Length of the drive designator that begins `argument`, 0 where there is none.
std::size_t drive_part_length(const std::string& argument);

// How a directory search ended. A missing name must not pass for an empty match, and a directory
// that cannot be read must not pass for one without matching entries.
enum class search_result {
  // The search ran to its end, whether or not it yielded anything.
  searched,
  // The directory part, or the entry that a component without wildcards names, does not exist.
  not_found,
  // The directory exists but could not be searched (no permission, an I/O error).
  denied,
};

// Calls `on_name` with the stored name of every entry that the directory search yields for the
// argument `pattern`, split into `directory` (as written, empty for the current directory) and the
// last `component`, in the order of the search. Directories are never yielded unless the platform
// marks them hidden or system.
search_result find_entries(const std::string& pattern, const std::string& directory,
                           const std::string& component,
                           const std::function<void(const std::string&)>& on_name);

// The longest path that is ever opened. Where the platform's file functions take no longer
// ones, a longer path is refused outright, never cut to fit.
std::size_t max_path_length();

// Called once at start-up, before anything is opened, by a command that reaches paths of any
// length that the file system holds (dravik-tree): from then on max_path_length() sets no limit,
// and every path is opened through the platform's functions that take any length. Without it the
// platform's short limit holds (259 characters on Windows, where dravik keeps it).
void reach_any_path_length();

// Called once at start-up, before anything is opened, by a command that is to leave the access
// times of what it reads as they were (dravik-tree): from then on files and directories are opened
// for reading so where the system lets the process (Linux: O_NOATIME, for the owner of the file or
// a process with CAP_FOWNER; after the first refusal, no more tries in the run). Nothing on
// Windows, which has no such way of opening for reading alone. Without it (dravik) they are opened
// as the system's defaults have it.
void keep_access_times();

// True when standard output is a regular file and `path` names that very file (by its identity,
// whatever the spelling or link that reaches it): the check file being written.
bool is_standard_output(const std::string& path);

// A file opened to read its bytes unchanged, straight from the system: every opening and closing
// of a C library stream takes one lock of the whole process, which threads that digest many small
// files at once would queue on.
struct raw_input {
  std::intptr_t handle = -1;
};

// False when the file cannot be opened or is a directory.
bool open_raw_input(const std::string& path, raw_input& file);
// Up to `size` bytes into `buffer`, returned as soon as any have arrived: a pipe, a FIFO or a
// terminal hands over what it holds now, so that a check line is handled when it arrives, while a
// regular file still fills the whole block. How many were read, 0 at the end of the file, -1 when
// the read failed.
std::ptrdiff_t read_raw_input(raw_input file, void* buffer, std::size_t size);
void close_raw_input(raw_input file);

// Sets up the standard streams, once, before anything is written: standard error unbuffered,
// standard output left to write_standard_output. Returns the size of the blocks in which standard
// output is to be written, counted before any CR is added: 0 on a terminal, where each text is to
// go out at once.
std::size_t set_up_standard_streams();

// Writes `size` bytes to standard output straight through to the system, past the C library's
// buffer and its text mode, each "\n" stored as the platform's line end. Up to 4096 bytes go out
// in one system write, which the system cuts short only when it fails (a full disk) or the process
// ends; a longer text may take more than one. False when a write failed.
bool write_standard_output(const char* text, std::size_t size);

// The full path of the program file as the platform reports it; `argv0` where it cannot tell.
std::string program_path(const char* argv0);

bool is_terminal(std::FILE* stream);
// The width of the terminal that `stream` writes to, in columns; 0 where it cannot tell.
std::size_t terminal_width(std::FILE* stream);

// What a file is on the platform: device and inode, or volume serial number and file index.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  // False where the platform could not tell, or need not: such identities equal none.
  bool known = false;
};

inline bool same_file(const file_identity& a, const file_identity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

// The size of the file that `path` names, links followed; false unless it is a regular file.
bool regular_file_size(const std::string& path, std::uint64_t& size);

// The identity of the file that `path` names, links followed.
file_identity identify(const std::string& path);

// The identity of a file opened with open_raw_input.
file_identity input_identity(raw_input file);

// The size of a file opened with open_raw_input and the time it was last written, in nanoseconds
// since 1970-01-01T00:00:00Z, from one look at what is open. False where the look fails, or the
// time is beyond what 64 bits of nanoseconds hold (before 1677 or after 2262).
bool input_size_and_time(raw_input file, std::uint64_t& size, std::int64_t& modified_ns);

// The identity of the file that the standard stream `stream` (stdin, stdout or stderr) reads or
// writes, when that is a regular file.
file_identity stream_identity(std::FILE* stream);

// The identity of the file that standard output writes to, when that is a regular file.
file_identity standard_output_identity();

// The line end of the platform's text files, as standard output stores a newline: CR LF on
// Windows, LF elsewhere.
const char* text_line_end();

}  // namespace platform

#endif
