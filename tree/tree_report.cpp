/*
 * Turns what a run found into the words a user reads. Most functions build one complete line and
 * pass it to write_err; the help and the version go through write_out. Nothing is remembered
 * between calls and no tally is changed here: callers count for themselves, and report_summary
 * later reads those counts from the run_tally it is given. The refusals state that nothing was
 * written or checked, so they have to be called before the work they speak of begins. Only
 * report_option_error does not return.
 */
#include "tree_report.h"

#include <cstdlib>

#include "counted_text.h"
#include "exit_status.h"
#include "output.h"

namespace {

// A plain character array, so a message that starts with it wraps it in std::string first: two
// character arrays cannot be joined with +.
const char tree_name[] = "dravik-tree";

// Shared by report_update_refused and report_update_misspelled, so that both open and close alike.
// `reason` is a clause without a final stop, since the closing words follow it after a semicolon.
void write_update_refused(const std::string& list, const std::string& reason) {
  write_err(std::string(tree_name) + ": will not update '" + list + "': " + reason +
            "; nothing was written\n");
}

}  // namespace

void report_new_file(const std::string& path) {
  write_err("NEW: " + path + "\n");
}

void report_missing_file(const std::string& path) {
  write_err("MISSING: " + path + "\n");
}

// `path` is the file added and `from` the one gone. Both are strings, so swapped arguments would
// still compile: for old.txt renamed to new.txt the line is "MOVED: new.txt (from old.txt)".
void report_moved_file(const std::string& path, const std::string& from) {
  write_err("MOVED: " + path + " (from " + from + ")\n");
}

void report_changed_file(const std::string& path) {
  write_err("CHANGED: " + path + "\n");
}

// The text says that the merge went no further, so a caller has to stop merging at this line.
void report_part_out_of_order(const std::string& part, std::uint64_t line,
                              const std::string& path) {
  write_err(std::string(tree_name) + ": Not in the byte order of its paths: " + part + ", line " +
            std::to_string(line) + ": " + path + "; merged no further\n");
}

void report_duplicate_line(const std::string& path) {
  write_err(std::string(tree_name) + ": Duplicate line left out: " + path + "\n");
}

// There is no default case: an enumerator added to update_refusal without a case of its own would
// leave the switch and write nothing.
void report_update_refused(const std::string& list, update_refusal why) {
  switch (why) {
    case update_refusal::is_standard_input:
      write_update_refused(list, "standard input reads from it");
      return;
    case update_refusal::is_standard_output:
      // The list's name is repeated inside the example redirection, so for a list named sums the
      // hint reads "a shell's '> sums' empties it before the run".
      write_update_refused(list, "standard output writes to it (a shell's '> " + list +
                                     "' empties it before the run)");
      return;
    case update_refusal::is_standard_error:
      write_update_refused(list, "standard error writes to it (a shell's '2> " + list +
                                     "' empties it before the run)");
      return;
    case update_refusal::not_regular:
      write_update_refused(list, "it is not a regular file");
      return;
  }
}

// Builds one sentence from two independent choices, each made by whether a spelling is empty. With
// path a/b, root ./a, walk_spelling ./a/b and root_spelling a, the reason reads: its line for
// 'a/b' is under the PATH './a', whose walk spells it './a/b'; give the PATH as 'a', as the check
// file spells it.
void report_update_misspelled(const std::string& list, const std::string& path,
                              const std::string& root, const std::string& walk_spelling,
                              const std::string& root_spelling) {
  std::string reason = "its line for '" + path + "' is under the PATH '" + root + "', whose walk ";
  reason += walk_spelling.empty() ? "never spells a path so" : "spells it '" + walk_spelling + "'";
  // Without a PATH known to yield the line's spelling there is no single remedy to name, so both
  // general ones are offered: change the PATHs, or change the lines.
  reason += root_spelling.empty()
                ? "; give the PATHs as the check file spells them, or spell its lines as the walk "
                  "does"
                : "; give the PATH as '" + root_spelling + "', as the check file spells it";
  write_update_refused(list, reason);
}

void report_list_cut_short(const std::string& list) {
  write_err(std::string(tree_name) + ": A byte 1A ends the reading of " + list +
            " before its end\n");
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

// report_unmatched_exclusions calls this once for each distinct pattern, after the walks have
// ended. It has no tally to count in, so the message leaves the exit status as it was.
void report_pattern_unmatched(const std::string& pattern) {
  write_err(std::string(tree_name) + ": Pattern excluded nothing: " + pattern + "\n");
}

void report_failures_refused(const std::string& file, failures_refusal why) {
  // Indexed by the value of failures_refusal, so the texts must stay in the order of its
  // enumerators: is_standard_output is 2 and picks the third. An enumerator added without a text
  // here would read past the end.
  static const char* const reasons[] = {
      "it is a check file that this run reads",
      "standard input reads from it",
      "standard output writes to it",
      "standard error writes to it",
  };
  write_err(std::string(tree_name) + ": will not write the failures to '" + file +
            "': " + reasons[static_cast<int>(why)] + "; nothing was checked\n");
}

// Writes the message only; check_run::run counts the failure itself, right after the call.
void report_failures_not_written(const std::string& file, const std::string& reason) {
  write_err(std::string(tree_name) + ": Can't write the failures to " + file + ": " + reason +
            "\n");
}

// check_run::run calls this once the pipeline is finished, so these lines follow the reports of
// the check lines themselves.
void report_damaged_file(const std::string& path) {
  write_err("DAMAGED: " + path + "\n");
}

// run_tree calls this only when the final status is not exit_ok, and after standard output is
// closed, so that a failure to write it can already count towards that status.
void report_summary(const run_tally& tally) {
  // The rows stand in the order in which their warnings are printed. A counter added to run_tally
  // stays out of the summary until it has a row here. Both phrases are written out whole because
  // the verb changes with the number too: "file is NEW", "files are NEW".
  const struct {
    std::uint64_t count;
    const char* one;
    const char* many;
  } counts[] = {
      {tally.failed_lines, "line FAILED", "lines FAILED"},
      {tally.damaged_files, "FAILED file is DAMAGED: its size and time are as noted",
       "FAILED files are DAMAGED: their size and time are as noted"},
      {tally.written_since, "FAILED file was written since noted",
       "FAILED files were written since noted"},
      {tally.unread, "file or directory could not be opened or read",
       "files or directories could not be opened or read"},
      {tally.new_files, "file is NEW", "files are NEW"},
      {tally.missing_files, "file is MISSING", "files are MISSING"},
      {tally.moved_files, "file was MOVED", "files were MOVED"},
      {tally.changed_files, "file was CHANGED", "files were CHANGED"},
      {tally.looks_edited,
       "kept line names a file written since its note (--refresh reads it again)",
       "kept lines name files written since their notes (--refresh reads them again)"},
      {tally.lists_not_updated, "check file was not updated", "check files were not updated"},
      {tally.files_not_written, "file of failures was not written",
       "files of failures were not written"},
      {tally.not_recorded, "name could not be recorded", "names could not be recorded"},
      {tally.links_not_followed, "link was not followed", "links were not followed"},
  };
  // The warnings are gathered into one string and handed over in a single write_err call; when
  // every count is 0, nothing is written at all.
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

// `message` comes without the program's name and without a newline, as both are added here. The
// hint at --help goes on a second line.
void report_option_error(const std::string& message) {
  write_err(std::string(tree_name) + ": " + message + "\nTry '" + tree_name + " --help'.\n");
  // std::exit does not unwind the stack, so destructors of the callers' local objects do not run;
  // output is flushed explicitly before it. The exit also keeps the [[noreturn]] promise of the
  // declaration.
  flush_output();
  std::exit(exit_usage);
}

// One string literal, joined from its pieces by the compiler. The option names and the exit
// statuses in it are plain text, so a change to the options or to exit_status.h has to be repeated
// here by hand. run_tree closes standard output afterwards and returns exit_trouble if writing it
// failed.
void print_tree_help() {
  write_out(
      "Usage: dravik-tree [OPTION]... [PATH]...\n"
      "  or:  dravik-tree -c [OPTION]... [LIST]...\n"
      "  or:  dravik-tree --update=LIST [OPTION]... [PATH]...\n"
      "  or:  dravik-tree --files-from=FILE [OPTION]...\n"
      "  or:  dravik-tree --merge PART...\n"
      "Print the Veltrane II check line of every regular file under each PATH (the\n"
      "current directory by default), in the byte order of the paths; with -c, verify\n"
      "the check files LIST as dravik -c does; with --update, rewrite LIST to list the\n"
      "files under the PATHs; with --files-from, print the lines of the files that\n"
      "FILE names, in its order. Files are digested on all cores.\n"
      "\n"
      "  -c, --check        verify the check lines of the LIST files\n"
      "      --audit=DIR    with -c: also report, as NEW, every regular file under DIR\n"
      "                       that no check line names\n"
      "      --update=LIST  bring the check file LIST up to date with the PATHs: add\n"
      "                       the files it lacks, drop those gone, and read no file\n"
      "                       that it names\n"
      "      --stamps       write above each check line a note of the file's size and\n"
      "                       modification time\n"
      "      --refresh      with --update: read again each file whose size or time\n"
      "                       differs from its line's note, and report it CHANGED\n"
      "      --failures=FILE  with -c: write every check line that FAILED, with its\n"
      "                       note, to FILE, in order, as a check file to check again\n"
      "  -j, --jobs=N       up to N files at a time (default: one per usable processor)\n"
      "  -L, --follow       follow symbolic links; a loop is reported, not entered\n"
      "  -x, --one-file-system  enter no directory on another file system than its PATH\n"
      "      --exclude=PATTERN  leave out every entry whose name matches PATTERN (\"*\"\n"
      "                       any run, \"?\" one character), or with a \"/\" in PATTERN\n"
      "                       whose path below the PATH does; one that ends in \"/\"\n"
      "                       matches directories only; a directory left out is not\n"
      "                       entered\n"
      "      --exclude-from=FILE  the same for each line of FILE; a line that begins\n"
      "                       with \"#\" is a comment\n"
      "      --shard=K/N    handle only the files, or with -c the check lines, whose\n"
      "                       paths fall in shard K of N (1 <= K <= N); the N outputs\n"
      "                       merge with --merge\n"
      "      --files-from=FILE  record the files that FILE names, one a line (\"-\":\n"
      "                       standard input), instead of walking PATHs\n"
      "  -0, --null         names in FILE end with a NUL byte, not with a newline\n"
      "      --range=K/N    take only the K-th of N equal byte ranges of the FILEs,\n"
      "                       or with -c of the LISTs; the N outputs join with cat\n"
      "      --merge        write the check lines of the PART files, each in the byte\n"
      "                       order of its paths, merged in that order, with their\n"
      "                       notes\n"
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
