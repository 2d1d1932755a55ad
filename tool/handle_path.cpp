#include "handle_path.h"

#include "check_line.h"
#include "check_mode.h"
#include "digest_file.h"
#include "report.h"

namespace {

path_outcome generated(read_outcome outcome) {
  switch (outcome) {
    case read_outcome::read:
      break;
    case read_outcome::cannot_open:
      return path_outcome::cannot_open;
    case read_outcome::cannot_read:
      return path_outcome::cannot_read;
  }
  return path_outcome::recorded;
}

}  // namespace

void generate_path(const std::string& path, run_tally& tally) {
  path_outcome outcome = recordable(path);
  file_digest result;
  if (outcome == path_outcome::recorded) {
    result = digest_file(path);
    outcome = generated(result.outcome);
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
