#include "gone_from_walk.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "path_spelling.h"
#include "walk_platform.h"

namespace {

enum class found_as { file, gone, unknown };

// The directories entered on the way down, each from the one above. They are left deepest first,
// as the walk leaves them: one left while the one above it is still open costs no opening of
// the one above again.
class entered_directories {
 public:
  entered_directories() = default;
  entered_directories(const entered_directories&) = delete;
  entered_directories& operator=(const entered_directories&) = delete;
  ~entered_directories() {
    while (!entered_.empty()) {
      entered_.pop_back();
    }
  }

  // False when `directory` could not be entered.
  bool enter(platform::walk_directory_handle directory) {
    if (!directory) {
      return false;
    }
    entered_.push_back(std::move(directory));
    return true;
  }
  platform::walk_directory& deepest() { return *entered_.back(); }

 private:
  std::vector<platform::walk_directory_handle> entered_;
};

// What the walk of `root` would find at the path whose names below the root are `below`, each
// directory on the way looked at as the walk would list it, and entered as the walk enters it:
// from the one above, and only while it is still what was looked at.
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
  entered_directories entered;
  if (!entered.enter(platform::open_walk_root(root, walk.follow_links))) {
    return found_as::unknown;
  }
  const platform::file_identity root_identity = platform::directory_identity(entered.deepest());
  std::string path = root;
  for (std::size_t start = 0;;) {
    const std::size_t end = below.find('/', start);
    platform::directory_entry entry{
        below.substr(start, end - start), platform::entry_kind::missing, {}};
    path = join_path(path, entry.name);
    if (!platform::look_at_entry(path, walk.follow_links, entry.kind, entry.identity)) {
      return found_as::unknown;
    }
    if (end == std::string::npos) {
      return entry.kind == platform::entry_kind::regular ? found_as::file : found_as::gone;
    }
    switch (entry.kind) {
      case platform::entry_kind::directory:
        break;
      case platform::entry_kind::link:
        return found_as::unknown;
      case platform::entry_kind::regular:
      case platform::entry_kind::special:
      case platform::entry_kind::missing:
        return found_as::gone;
    }
    const bool elsewhere = walk.one_file_system && entry.identity.known && root_identity.known &&
                           entry.identity.volume != root_identity.volume;
    if (elsewhere || !entered.enter(platform::open_walk_subdirectory(entered.deepest(), entry))) {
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
