#include "run.h"

#include <new>
#include <string>

#include "expand_pattern.h"
#include "handle_path.h"
#include "output.h"
#include "platform.h"
#include "report.h"

namespace {

bool is_option(const char* argument) {
  return argument[0] == '-';
}

// Options are decided by their second character alone; the last of "-c" and "-g" wins for every
// file argument. Anything else ends the run with the usage text before any file is touched.
bool select_check_mode(int argc, char** argv, const std::string& program_name) {
  bool check_mode = false;
  for (int i = 1; i < argc; ++i) {
    if (!is_option(argv[i])) {
      continue;
    }
    switch (argv[i][1]) {
      case 'c':
      case 'C':
        check_mode = true;
        break;
      case 'g':
      case 'G':
        check_mode = false;
        break;
      default:
        print_usage(program_name);
    }
  }
  return check_mode;
}

}  // namespace

run_tally run_files(int argc, char** argv) {
  // A path, a listing or a message that cannot be allocated ends the run like an engine that
  // cannot be, never by an uncaught exception.
  std::set_new_handler(report_out_of_memory);
  set_up_output();
  const std::string program_name = platform::program_path(argc > 0 ? argv[0] : "dravik");
  const bool check_mode = select_check_mode(argc, argv, program_name);

  run_tally tally;
  std::size_t file_argument_count = 0;
  std::string first_file_argument;
  for (int i = 1; i < argc; ++i) {
    if (is_option(argv[i])) {
      continue;
    }
    if (file_argument_count++ == 0) {
      first_file_argument = argv[i];
    }
    const expansion result = expand_pattern(argv[i], [&](const std::string& path) {
      if (check_mode) {
        check_path(path, tally);
      } else {
        generate_path(path, tally);
      }
    });
    if (result == expansion::cannot_open) {
      report_unopened_argument(argv[i]);
      count_unopened_argument(tally);
    }
  }

  if (!tally.any_found) {
    if (!check_mode) {
      report_no_files_checked(program_name);
    }
    report_no_check_lines_among(file_argument_count, first_file_argument);
  }
  return tally;
}

int run(int argc, char** argv) {
  run_tally tally = run_files(argc, argv);
  close_standard_output(tally);
  return final_status(tally);
}
