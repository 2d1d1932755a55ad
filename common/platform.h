// What differs between platforms: path syntax, the directory search and its attribute rule,
// telling a directory from a file, the walk through a directory tree, terminals, the writing of
// standard output, and the program's own path. One implementation file per platform; nothing else
// depends on the platform.
#ifndef DRAVIK_PLATFORM_H
#define DRAVIK_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Called first on each thread that digests files. Where the system lets it, the thread takes a
// table of open files of its own, so that threads that open and close many small files at once do
// not all queue on the one table of the process. Such a thread then sees only the files it opens
// itself and those open when it started, such as the standard streams. The run ends out of memory
// where the thread cannot have what it keeps between jobs.
void start_worker();
// Called last on such a thread: gives back what it keeps between jobs.
void stop_worker();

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

// What a walk meets in a directory, or names as its root.
enum class entry_kind {
  // A regular file, or a name that is to fail at opening (it vanished, or its link leads nowhere).
  regular,
  directory,
  // A symbolic link or reparse point that is not followed.
  link,
  // A FIFO, socket or device: never opened.
  special,
  // Nothing that can be looked at (a root only): no such name, or no permission to look.
  missing,
};

struct directory_entry {
  std::string name;
  entry_kind kind;
  // For a directory: what the listing found under its name, which the directory opened by that
  // name must still be.
  file_identity identity{};
};

// What a walk's root names, links followed.
entry_kind look_up(const std::string& path);

// Where a listed directory is, for the workers that open its files: fixed once made, and shared
// by every job of the directory on any thread.
struct walk_place;
using walk_place_ref = std::shared_ptr<const walk_place>;

// A directory that a walk has entered, on the walk's own thread: what the platform needs to list
// it and to open its subdirectories, however deep, whatever the length of their paths. A walk
// holds a fixed number of system handles at most, however deep the tree.
struct walk_directory;
struct walk_directory_closer {
  void operator()(walk_directory* directory) const;
};
using walk_directory_handle = std::unique_ptr<walk_directory, walk_directory_closer>;

// Null when the directory cannot be opened. The root's link, if it is one, is followed.
walk_directory_handle open_walk_root(const std::string& path, bool follow_links);
// The subdirectory `entry` of `parent`, as listed; a link in its place is entered only when
// `follow_links`. Null when it cannot be opened or is no longer what the listing found.
walk_directory_handle open_walk_subdirectory(walk_directory& parent, const directory_entry& entry);
// Known at least where `follow_links` could make a directory its own descendant.
file_identity directory_identity(const walk_directory& directory);
walk_place_ref directory_place(const walk_directory& directory);
// Every entry but "." and "..", in no set order, with links taken for what they lead to when
// the walk follows them. False when the listing failed; the entries read before that are kept.
// Called once for each directory. `listed`, when given, is called as each entry is added.
bool read_walk_directory(walk_directory& directory, std::vector<directory_entry>& entries,
                         const std::function<void()>& listed);

// What opening a file that a walk listed found.
enum class walked_open {
  // A regular file, opened.
  opened,
  // No longer a regular file (a FIFO, a device, a socket, a directory): passed over unopened,
  // as the walk passes over such entries.
  not_regular,
  // Now a link, which the walk does not follow.
  link,
  // Gone, or not permitted; or its directory is no longer the one listed.
  cannot_open,
};

// Opens the file `name` of the listed directory `directory` (whose path is `path`'s part before
// the name), as it is now: never a link unless the walk follows links, never anything but a
// regular file, and never through a directory other than the one listed. A null `directory` is a
// root that is a file: `path` as given, its link followed. Gives the file's identity when opened.
// A worker (start_worker) keeps the directories it opened on the way for its next files; any other
// thread closes them again.
walked_open open_walked_file(const walk_place_ref& directory, const char* name,
                             const std::string& path, raw_input& file, file_identity& identity);

// The identity of the file that standard output writes to, when that is a regular file.
file_identity standard_output_identity();

// Replaces what the file at `path` holds (the file itself where `path` is a link to it) with
// `content`, atomically: a new file beside it gets `content`, is flushed to disk, takes the old
// file's permissions where the system lets it, and is renamed over it. Empty when done; otherwise
// what failed, with the old file left as it was and the new one removed. Nothing is allocated
// while the new file exists, so that memory that runs out cannot leave it behind; where the system
// lets it, the new file has no name until it is complete, and otherwise SIGINT, SIGTERM and SIGHUP
// remove it before they end the process. Its name is a short one of its own, so that the old
// file's name may have any length the system takes.
std::string replace_file(const std::string& path, const std::string& content);

// Whether the file at `path` is a new file that replace_file(`list`), in this version or an older
// one, may have left when the process was killed: one with such a name beside the file that it
// replaces. Decided by the name first, so that most files cost no call to the system.
bool is_replace_leftover(const std::string& list, const std::string& path);

// The line end of the platform's text files, as standard output stores a newline: CR LF on
// Windows, LF elsewhere.
const char* text_line_end();

}  // namespace platform

#endif
