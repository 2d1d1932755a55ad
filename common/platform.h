// What differs between platforms: path syntax, the directory search and its attribute rule,
// telling a directory from a file, and the program's own path. One implementation file per
// platform; nothing else in the tool depends on the platform.
#ifndef DRAVIK_PLATFORM_H
#define DRAVIK_PLATFORM_H

#include <cstddef>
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

// Reads up to `size` bytes of `file` into `buffer` and returns as soon as any have arrived: a
// pipe, a FIFO or a terminal hands over what it holds now, so that a line is handled when it
// arrives, while a regular file still fills the whole block. Returns the count, 0 at the end of
// the file, or -1 when the read fails. The stream must be unbuffered and read by this call alone.
std::ptrdiff_t read_available(std::FILE* file, void* buffer, std::size_t size);

// True when standard output is a regular file and `path` names that very file (by its identity,
// whatever the spelling or link that reaches it): the check file being written.
bool is_standard_output(const std::string& path);

// True when an opened file is a directory (some platforms let a directory be opened as a file).
bool is_directory(std::FILE* file);

// Sets the buffering of the standard streams where the platform's defaults differ from the
// tool's: standard error unbuffered, standard output in blocks when redirected. Called once,
// before anything is written.
void set_up_standard_streams();

// The full path of the program file as the platform reports it; `argv0` where it cannot tell.
std::string program_path(const char* argv0);

}  // namespace platform

#endif
