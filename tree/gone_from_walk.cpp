#include "gone_from_walk.h"

#include <cstddef>

#include "path_spelling.h"
#include "walk_platform.h"

namespace {

enum class found_as { file, gone, unknown };

bool can_enter(const std::string& directory, bool follow_links) {
  return platform::open_walk_root(directory, follow_links) != nullptr;
}

// What the walk of `root` would find at the path whose names below the root are `below`, each
// directory on the way looked at as the walk would list and enter it.
found_as walk_finds(const std::string& root, const std::string& below, const walk_options& walk) {
  switch (platform::look_up(root)) {
    case platform::entry_kind::missing:
      return found_as::unknown;
    case platform::entry_kind::regular:
      return below.empty() ? found_as::file : found_as::gone;
    case platform::entry_kind::link:
    case platform::entry_kind::special:
      return found_as::gone;
    case platform::entry_kind::directory:
      break;
  }
  if (below.empty()) {
    return found_as::gone;
  }
  platform::file_identity root_identity;
  {
    const platform::walk_directory_handle opened =
        platform::open_walk_root(root, walk.follow_links);
    if (!opened) {
      return found_as::unknown;
    }
    root_identity = platform::directory_identity(*opened);
  }
  std::string path = root;
  for (std::size_t start = 0;;) {
    const std::size_t end = below.find('/', start);
    path = join_path(path, below.substr(start, end - start));
    platform::entry_kind kind = platform::entry_kind::missing;
    platform::file_identity identity;
    if (!platform::look_at_entry(path, walk.follow_links, kind, identity)) {
      return found_as::unknown;
    }
    if (end == std::string::npos) {
      return kind == platform::entry_kind::regular ? found_as::file : found_as::gone;
    }
    switch (kind) {
      case platform::entry_kind::directory:
        break;
      case platform::entry_kind::link:
        return found_as::unknown;
      case platform::entry_kind::regular:
      case platform::entry_kind::special:
      case platform::entry_kind::missing:
        return found_as::gone;
    }
    const bool elsewhere = walk.one_file_system && identity.known && root_identity.known &&
                           identity.volume != root_identity.volume;
    if (elsewhere || !can_enter(path, walk.follow_links)) {
      return found_as::unknown;
    }
    start = end + 1;
  }
}

}  // namespace

bool is_gone_from_walks(const walked_roots& walks, const std::string& path,
                        const platform::entry_kind* seen) {
  // Most lines name a regular file, which every walk that holds it finds: one look tells.
  if (seen != nullptr && *seen == platform::entry_kind::regular) {
    return false;
  }
  bool held = false;
  std::string below;
  for (const std::string& root : walks.roots) {
    if (!names_below(path, root, below) ||
        (!below.empty() && !walks.walk.excludes.empty() && is_excluded_below(walks.walk, below))) {
      continue;
    }
    if (!held && seen == nullptr) {
      platform::entry_kind kind = platform::entry_kind::missing;
      platform::file_identity identity;
      if (platform::look_at_entry(path, false, kind, identity) &&
          kind == platform::entry_kind::regular) {
        return false;
      }
    }
    held = true;
    if (walk_finds(root, below, walks.walk) != found_as::gone) {
      return false;
    }
  }
  return held;
}
