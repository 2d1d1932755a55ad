// The only writer of standard output and standard error: every message and every fixed format.
#ifndef DRAVIK_REPORT_H
#define DRAVIK_REPORT_H

#include <cstdint>
#include <string>

#include "check_line.h"
#include "digest.h"
#include "outcome.h"
#include "run_tally.h"

// The check line for (value, path): marker, upper-case digits, a space, the path, a newline.
std::string check_line_text(const digest& value, const std::string& path);

// Generate mode: the check line, the message that explains it, or both.
void report_path(path_outcome outcome, const std::string& path, const digest& value);

// The message alone, where there is one.
void report_path_message(path_outcome outcome, const std::string& path);

// Check mode: "OK: %s" on standard output, or the three-line FAILED report on standard error
// after the message that explains it.
void report_check_line(line_outcome outcome, const check_entry& entry, const digest& actual);

// A check file that could not be opened or could not be read to its end; nothing otherwise.
void report_check_file(read_outcome outcome, const std::string& path);

// A file argument that names nothing there, or a directory that could not be searched.
void report_unopened_argument(const std::string& argument);

// "No files checked." and the usage text, then the end of the process with status 1.
[[noreturn]] void report_no_files_checked(const std::string& program_name);

// "No files checked." alone.
void report_nothing_checked();

// `what` names the check files that held no check line.
void report_no_check_lines(const std::string& what);

// The same, naming the one check-file argument as typed, or how many there were.
void report_no_check_lines_among(std::size_t check_file_arguments, const std::string& first);

// Ends the process with status 4, after the streams are flushed. It allocates nothing, so that it
// can be the handler of every failed allocation.
[[noreturn]] void report_out_of_memory();

// "Too many open files!" and the end of the process with status 4, as for memory: the process
// has no descriptor left for a file or a directory that is there.
[[noreturn]] void report_out_of_descriptors();

// Writes the usage text to standard output and ends the process with status 1.
[[noreturn]] void print_usage(const std::string& program_name);

// Sets up the standard streams: called once, before anything is written.
void set_up_output();

// Writes out the lines held for standard output.
void flush_output();

// Flushes and closes standard output. When it, or any write to it before, failed: "Can't write to
// standard output", counted in `tally`, since a full disk or a closed output must not pass as
// success.
void close_standard_output(run_tally& tally);

// dravik-tree's own texts. Its diagnostics begin with "dravik-tree: ", so that a script can tell
// them from the reports, which read as dravik's do.

// "NEW: %s" on standard error: a file of an audited tree that no check line names.
void report_new_file(const std::string& path);

// A directory that the walk does not enter again, as it is one of those above it.
void report_loop(const std::string& path);

// An update's reports, on standard error: "MISSING: %s", a check line whose file is gone; "MOVED:
// %s (from %s)", a file added that is one that is gone; a line left out as its path was named
// before.
void report_missing_file(const std::string& path);
void report_moved_file(const std::string& path, const std::string& from);
void report_duplicate_line(const std::string& path);

// Why a check file is not updated before anything is done: it is the file of a standard stream,
// or something other than a regular file (a link is followed).
enum class update_refusal { is_standard_input, is_standard_output, is_standard_error, not_regular };
void report_update_refused(const std::string& list, update_refusal why);
// Nor when its line for `path` may name a file under the PATH `root` but is spelled otherwise than
// the walk of `root` spells it: `walk_spelling`, empty where that cannot be told; `root_spelling`,
// when not empty, is the spelling of the PATH whose walk spells it as the line does.
void report_update_misspelled(const std::string& list, const std::string& path,
                              const std::string& root, const std::string& walk_spelling,
                              const std::string& root_spelling);
// A byte 1A ends the reading of `list` before its end: the lines after it would be lost.
void report_list_cut_short(const std::string& list);
// Why the update of `list` could not be written; and that `list` is left as it was.
void report_list_not_written(const std::string& list, const std::string& reason);
void report_list_kept(const std::string& list);

// The closing summary, one WARNING line for each count of `tally` that is not 0.
void report_summary(const run_tally& tally);

// An unknown option, a missing argument or a bad value, with the hint at --help, then the end of
// the process with status 1.
[[noreturn]] void report_option_error(const std::string& message);

// The help text and the version text, on standard output.
void print_tree_help();
void print_tree_version(const std::string& version);

// The progress line on standard error: files and bytes so far, the rate (bytes a second), in
// check mode how much of the check files is done (`percent`, when known), and the file read for
// long, if any, shortened so that the line fits the terminal. It is erased before anything else
// is written to the terminal, and stays away until drawn again.
struct progress_state {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  double rate = 0;
  // -1 when unknown.
  int percent = -1;
  std::string slow_path;
};
void report_progress(const progress_state& state);
void erase_progress();

#endif
