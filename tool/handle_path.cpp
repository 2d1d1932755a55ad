/*
 * Handles one path, either generating its digest or checking it as a check file; each outcome is
 * reported first, then counted in the run_tally.
 */
#include "handle_path.h"

#include "check_mode.h"
#include "record_path.h"
#include "report.h"

void generate_path(const std::string& path, run_tally& tally) {
  const path_record record = record_path(path);
  // A path recorded as output is neither reported nor counted.
  if (record.is_output) {
    return;
  }
  report_path(record.outcome, path, record.value);
  count_path(tally, record.outcome);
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
