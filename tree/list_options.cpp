#include "list_options.h"

#include <string>

#include "tree_report.h"

namespace {

[[noreturn]] void refuse_together(const char* option, const char* other) {
  report_option_error(std::string("option '") + option + "' cannot be used with '" + other + "'");
}

}  // namespace

void refuse_list_option_conflicts(const tree_options& options, bool sharded) {
  if (options.what != tree_options::action::run) {
    return;
  }
  const bool listed = !options.name_lists.empty();
  if (listed) {
    // A list names the files to record: there is nothing to check, update, walk or leave out.
    if (options.check) {
      refuse_together("--files-from", "--check");
    }
    if (options.update) {
      refuse_together("--files-from", "--update");
    }
    if (!options.excludes.empty()) {
      refuse_together("--files-from", "--exclude");
    }
    // A name looked up by its path has no stamp from the descriptor that is read.
    if (options.stamps) {
      refuse_together("--files-from", "--stamps");
    }
    if (!options.paths.empty()) {
      report_option_error("extra operand '" + options.paths.front() +
                          "': the files to record come from '--files-from'");
    }
  } else if (options.null_separated) {
    report_option_error("option '--null' needs '--files-from'");
  }
  if (!options.ranged) {
    return;
  }
  // Each shard of a range reads its own part of what is read as a list; an audit's walk and an
  // update's rewrite are of the whole.
  if (sharded) {
    refuse_together("--range", "--shard");
  }
  if (!options.audit_roots.empty()) {
    refuse_together("--range", "--audit");
  }
  if (options.update) {
    refuse_together("--range", "--update");
  }
  if (!listed && !options.check) {
    report_option_error("option '--range' needs '--files-from' or '--check'");
  }
}
