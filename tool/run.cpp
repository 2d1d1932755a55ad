#include "run.h"

#include <cstdio>
#include <string>

#include "check_line.h"
#include "check_mode.h"
#include "digest_file.h"
#include "expand_pattern.h"
#include "platform.h"
#include "run_tally.h"
#include "usage.h"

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

void generate(const std::string& path, run_tally& tally) {
  // Such a name would read back as another path, or as a second, forged check line.
  if (!path_fits_check_line(path)) {
    std::fprintf(stderr, "Can't record a name with a line break: %s\n", path.c_str());
    tally.unreadable = true;
    return;
  }
  const file_digest result = digest_file(path);
  if (!result.read_ok) {
    tally.unreadable = true;
  }
  write_check_line(stdout, result.value, path);
  tally.any_found = true;
}

// What the no-check-line message names: the one check-file argument as typed, or a summary.
std::string describe_check_files(std::size_t count, const char* first) {
  if (count == 1) {
    return first;
  }
  if (count == 0) {
    return "(no check file named)";
  }
  return "any of the " + std::to_string(count) + " check files";
}

// A full disk or a closed standard output must not pass as success.
bool flush_standard_output() {
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace

int run(int argc, char** argv) {
  platform::set_up_standard_streams();
  const std::string program_name = platform::program_path(argc > 0 ? argv[0] : "dravik");
  const bool check_mode = select_check_mode(argc, argv, program_name);

  run_tally tally;
  std::size_t file_argument_count = 0;
  const char* first_file_argument = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (is_option(argv[i])) {
      continue;
    }
    if (file_argument_count++ == 0) {
      first_file_argument = argv[i];
    }
    const expansion result = expand_pattern(argv[i], [&](const std::string& path) {
      if (check_mode) {
        tally.any_found |= verify_check_file(path, tally);
      } else {
        generate(path, tally);
      }
    });
    if (result == expansion::cannot_open) {
      std::fprintf(stderr, "Can't open %s\n", argv[i]);
      tally.unreadable = true;
    }
  }

  if (!tally.any_found) {
    if (!check_mode) {
      std::fputs("No files checked.\n", stderr);
      print_usage(program_name);
    }
    std::fprintf(stderr, "No Veltrane II hash lines found in %s\n",
                 describe_check_files(file_argument_count, first_file_argument).c_str());
  }
  if (!flush_standard_output()) {
    std::fputs("Can't write to standard output\n", stderr);
    tally.output_failed = true;
  }
  return final_status(tally);
}
