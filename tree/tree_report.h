// dravik-tree's own texts, beside the reports it shares with dravik (report.h). Its diagnostics
// begin with "dravik-tree: ", so that a script can tell them from the reports, which read as
// dravik's do.
#ifndef DRAVIK_TREE_REPORT_H
#define DRAVIK_TREE_REPORT_H

#include <cstdint>
#include <string>

#include "run_tally.h"

// "NEW: %s" on standard error: a file of an audited tree that no check line names.
void report_new_file(const std::string& path);

// A directory that the walk does not enter again, as it is one of those above it.
void report_loop(const std::string& path);

// An exclusion pattern that matched nothing that the walks met.
void report_pattern_unmatched(const std::string& pattern);

// An update's reports, on standard error: "MISSING: %s", a check line whose file is gone; "MOVED:
// %s (from %s)", a file added that is one that is gone; a line left out as its path was named
// before.
void report_missing_file(const std::string& path);
void report_moved_file(const std::string& path, const std::string& from);
// A kept line's file, written since its note, read again by --refresh.
void report_changed_file(const std::string& path);
// A part of a merge whose check line at `line` does not come after the one before it.
void report_part_out_of_order(const std::string& part, std::uint64_t line, const std::string& path);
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

// Why the failures are not to be written to `file`, before anything is checked; and why they
// could not be, at the end.
enum class failures_refusal {
  is_check_file,
  is_standard_input,
  is_standard_output,
  is_standard_error
};
void report_failures_refused(const std::string& file, failures_refusal why);
void report_failures_not_written(const std::string& file, const std::string& reason);

// The closing summary's "DAMAGED: %s", a FAILED file whose size and time are as its note records.
void report_damaged_file(const std::string& path);

// The closing summary, one WARNING line for each count of `tally` that is not 0.
void report_summary(const run_tally& tally);

// An unknown option, a missing argument or a bad value, with the hint at --help, then the end of
// the process with status 1.
[[noreturn]] void report_option_error(const std::string& message);

// The help text and the version text, on standard output.
void print_tree_help();
void print_tree_version(const std::string& version);

#endif
