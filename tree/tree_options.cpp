#include "tree_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>

#include "decimal_number.h"
#include "list_options.h"
#include "tree_report.h"

namespace {

// Long options without a short form take codes that no letter has.
enum : int {
  audit_option = 1,
  version_option = 2,
  exclude_option = 3,
  exclude_from_option = 4,
  shard_option = 5,
  update_option = 6,
  files_from_option = 7,
  range_option = 8,
  stamps_option = 9,
  refresh_option = 10,
  merge_option = 11,
  failures_option = 12,
};

const char short_options[] = ":cj:Lqhx0";

const option long_options[] = {
    {"check", no_argument, nullptr, 'c'},
    {"audit", required_argument, nullptr, audit_option},
    {"update", required_argument, nullptr, update_option},
    {"stamps", no_argument, nullptr, stamps_option},
    {"refresh", no_argument, nullptr, refresh_option},
    {"merge", no_argument, nullptr, merge_option},
    {"failures", required_argument, nullptr, failures_option},
    {"jobs", required_argument, nullptr, 'j'},
    {"follow", no_argument, nullptr, 'L'},
    {"one-file-system", no_argument, nullptr, 'x'},
    {"exclude", required_argument, nullptr, exclude_option},
    {"exclude-from", required_argument, nullptr, exclude_from_option},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {"shard", required_argument, nullptr, shard_option},
    {"files-from", required_argument, nullptr, files_from_option},
    {"null", no_argument, nullptr, '0'},
    {"range", required_argument, nullptr, range_option},
    {nullptr, 0, nullptr, 0},
};

const option* long_option(int code) {
  for (const option* o = long_options; o->name != nullptr; ++o) {
    if (o->val == code) {
      return o;
    }
  }
  return nullptr;
}

// The libraries tell a missing argument from an unwanted one by different codes, so the option's
// own kind decides. A long option is read whole, so it is the element before `optind`; an error
// inside a run of short options leaves `optind` on the run, and names a letter that no long
// option has.
[[noreturn]] void bad_option(int code, int argc, char** argv) {
  const char* last = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
  const option* known = optopt != 0 ? long_option(optopt) : nullptr;
  if (std::strncmp(last, "--", 2) == 0 && (optopt == 0 || known != nullptr)) {
    if (known == nullptr) {
      report_option_error(std::string("unrecognized option '") + last + "'");
    }
    const std::string name = std::string("--") + known->name;
    report_option_error(known->has_arg == no_argument
                            ? "option '" + name + "' doesn't allow an argument"
                            : "option '" + name + "' requires an argument");
  }
  const char letter = static_cast<char>(optopt);
  report_option_error(code == ':' ? std::string("option requires an argument -- '") + letter + "'"
                                  : std::string("invalid option -- '") + letter + "'");
}

// Any decimal spelling of 1 to 1024 (read_decimal).
unsigned read_jobs(const char* text) {
  const std::optional<std::uint32_t> value =
      read_decimal(text, text + std::strlen(text), most_jobs);
  if (!value || *value < 1) {
    report_option_error(std::string("invalid number of jobs: '") + text + "' (1 to " +
                        std::to_string(most_jobs) + ")");
  }
  return *value;
}

// One pattern a line; a line end may be CR LF. Empty lines hold none, and a line that begins with
// "#" is a comment, as in the exclude files of other tools: a name that begins so is given with
// --exclude.
void read_excludes(const char* path, std::vector<std::string>& excludes) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty() && line[0] != '#') {
      excludes.push_back(line);
    }
  }
  if (!in.eof()) {
    report_option_error(std::string("cannot read the patterns in '") + path + "'");
  }
}

}  // namespace

tree_options read_tree_options(int argc, char** argv, unsigned default_jobs) {
  tree_options options;
  options.jobs = default_jobs;
  // A second --shard would otherwise win in silence, and the run do another shard's part.
  bool shard_given = false;
  // 0 starts the reading afresh, so that a process can read more than one command line.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (code == -1) {
      break;
    }
    switch (code) {
      case 'c':
        options.check = true;
        break;
      case audit_option:
        // A tree given twice would have each of its new files reported and counted twice.
        if (std::find(options.audit_roots.begin(), options.audit_roots.end(), optarg) ==
            options.audit_roots.end()) {
          options.audit_roots.emplace_back(optarg);
        }
        break;
      case update_option:
        if (options.update) {
          report_option_error("option '--update' takes one check file");
        }
        options.update = true;
        options.update_list = optarg;
        break;
      case stamps_option:
        options.stamps = true;
        break;
      case refresh_option:
        options.refresh = true;
        break;
      case merge_option:
        options.merge = true;
        break;
      case failures_option:
        if (!options.failures_file.empty()) {
          report_option_error("option '--failures' takes one file");
        }
        if (*optarg == '\0') {
          report_option_error("option '--failures' needs a file name");
        }
        options.failures_file = optarg;
        break;
      case 'j':
        options.jobs = read_jobs(optarg);
        break;
      case 'L':
        options.follow_links = true;
        break;
      case 'x':
        options.one_file_system = true;
        break;
      case exclude_option:
        options.excludes.emplace_back(optarg);
        break;
      case exclude_from_option:
        read_excludes(optarg, options.excludes);
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'h':
        options.what = tree_options::action::help;
        break;
      case version_option:
        options.what = tree_options::action::version;
        break;
      case shard_option: {
        if (shard_given) {
          report_option_error("option '--shard' takes one shard");
        }
        shard_given = true;
        const std::optional<tree_shard> shard = parse_shard(optarg);
        if (!shard) {
          report_option_error(std::string("invalid shard: '") + optarg +
                              "' (K/N, 1 <= K <= N <= " + std::to_string(most_shards) + ")");
        }
        options.shard = *shard;
        break;
      }
      case files_from_option:
        options.name_lists.emplace_back(optarg);
        break;
      case '0':
        options.null_separated = true;
        break;
      case range_option: {
        // Read as --shard is read.
        const std::optional<tree_shard> range = parse_shard(optarg);
        if (!range) {
          report_option_error(std::string("invalid range: '") + optarg +
                              "' (K/N, 1 <= K <= N <= " + std::to_string(most_shards) + ")");
        }
        options.ranged = true;
        options.range = *range;
        break;
      }
      default:
        bad_option(code, argc, argv);
    }
  }
  for (int i = optind; i < argc; ++i) {
    options.paths.emplace_back(argv[i]);
  }
  if (options.what == tree_options::action::run && !options.audit_roots.empty() && !options.check) {
    report_option_error("option '--audit' needs '--check'");
  }
  if (options.what == tree_options::action::run && !options.failures_file.empty() &&
      !options.check) {
    report_option_error("option '--failures' needs '--check'");
  }
  if (options.what == tree_options::action::run && options.update && options.check) {
    report_option_error("option '--update' cannot be used with '--check'");
  }
  refuse_list_option_conflicts(options, shard_given);
  if (options.what == tree_options::action::run && options.merge &&
      (options.check || options.update)) {
    report_option_error(std::string("option '--merge' cannot be used with '") +
                        (options.check ? "--check" : "--update") + "'");
  }
  if (options.what == tree_options::action::run && options.merge && options.paths.empty()) {
    report_option_error("option '--merge' needs a PART");
  }
  if (options.what == tree_options::action::run && options.refresh && !options.update) {
    report_option_error("option '--refresh' needs '--update'");
  }
  if (options.what == tree_options::action::run && options.stamps && options.check) {
    report_option_error("option '--stamps' cannot be used with '--check'");
  }
  return options;
}
