#include "expand_pattern.h"

#include "platform.h"
#include "wildcard_match.h"

expansion expand_pattern(const std::string& argument,
                         const std::function<void(const std::string&)>& on_path) {
  std::size_t directory_end = platform::drive_part_length(argument);
  for (std::size_t i = directory_end; i < argument.size(); ++i) {
    if (platform::is_path_separator(argument[i])) {
      directory_end = i + 1;
    }
  }
  const std::string directory = argument.substr(0, directory_end);
  const std::string component = argument.substr(directory_end);
  // "." and ".." name directories, which are never yielded; only the directory part before them
  // is looked up, as a trailing separator would have it.
  const bool names_directory = component == "." || component == "..";
  const std::string searched = names_directory ? std::string() : component;
  const platform::search_result result =
      platform::find_entries(names_directory ? directory : argument, directory, searched,
                             [&](const std::string& name) { on_path(directory + name); });
  // Finding nothing is an error only for a literal name; a denied search is one even with
  // wildcards.
  const bool missing = result == platform::search_result::not_found && !has_wildcard(searched);
  return missing || result == platform::search_result::denied ? expansion::cannot_open
                                                              : expansion::done;
}
