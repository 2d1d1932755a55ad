#include "handle_path.h"

#include "check_line.h"
#include "check_mode.h"
#include "digest_file.h"
#include "platform.h"
#include "report.h"

void generate_path(const std::string& path, run_tally& tally) {
  // The check file being written, matched by its own pattern: recorded, it would hold the digest
  // of a file that was still growing and fail every later check. Passed over in silence.
  if (platform::is_standard_output(path)) {
    return;
  }
  path_outcome outcome = recordable(path);
  file_digest result;
  if (outcome == path_outcome::recorded) {
    result = digest_file(path);
    if (result.outcome != read_outcome::read) {
      outcome = read_failure<path_outcome>(result.outcome);
    }
  }
  report_path(outcome, path, result.value);
  count_path(tally, outcome);
}

void check_path(const std::string& path, run_tally& tally) {
  const read_outcome outcome = verify_check_file(
      path, [&](line_outcome line, const check_entry& entry, const digest& actual) {
        report_check_line(line, entry, actual);
        count_check_line(tally, line);
      });
  report_check_file(outcome, path);
  count_check_file(tally, outcome);
}
