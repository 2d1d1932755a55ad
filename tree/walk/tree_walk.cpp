#include "tree_walk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "wildcard_match.h"

namespace {

// Byte order of the paths below two entries: where one name is a prefix of the other, the
// shorter one stands first if it is a file, and compares by "/" if it is a directory.
bool walks_before(const platform::directory_entry& a, const platform::directory_entry& b) {
  const std::size_t common = std::min(a.name.size(), b.name.size());
  const int order = std::memcmp(a.name.data(), b.name.data(), common);
  if (order != 0) {
    return order < 0;
  }
  const auto next = [common](const platform::directory_entry& e) -> int {
    if (e.name.size() > common) {
      return static_cast<unsigned char>(e.name[common]);
    }
    return e.kind == platform::entry_kind::directory ? '/' : -1;
  };
  return next(a) < next(b);
}

// The order in which the walk takes one directory's entries, walks_before's, as their indices.
// Each entry is first compared by the first 8 bytes of its name, a directory's with "/" after
// it, read as one big-endian number and zero where the name is shorter (no name holds a zero
// byte): most names differ there, so most comparisons are one compare of two numbers, and the
// sort moves these keys, not the entries.
std::vector<std::size_t> walk_order(const std::vector<platform::directory_entry>& entries) {
  struct key {
    std::uint64_t head;
    std::size_t index;
  };
  std::vector<key> keys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const platform::directory_entry& entry = entries[i];
    std::uint64_t head = 0;
    for (std::size_t at = 0; at < 8; ++at) {
      std::uint64_t byte = 0;
      if (at < entry.name.size()) {
        byte = static_cast<unsigned char>(entry.name[at]);
      } else if (at == entry.name.size() && entry.kind == platform::entry_kind::directory) {
        byte = '/';
      }
      head = head << 8 | byte;
    }
    keys[i] = key{head, i};
  }
  std::sort(keys.begin(), keys.end(), [&](const key& a, const key& b) {
    if (a.head != b.head) {
      return a.head < b.head;
    }
    return walks_before(entries[a.index], entries[b.index]);
  });
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    order[i] = keys[i].index;
  }
  return order;
}

struct walk_level {
  platform::walk_directory_handle directory;
  std::vector<platform::directory_entry> entries;
  // The entries' indices in the order of the walk, and how many of them have been walked.
  std::vector<std::size_t> order;
  std::size_t next = 0;
  // The length of the directory's path with its separator: where its entries' names begin.
  std::size_t prefix = 0;
  // What walk_events::on_listed made of the entries handed over as listed, by index; shorter than
  // `entries` where the last ones were not.
  std::vector<std::shared_ptr<listed_file>> taken;
};

// A directory's files are handed over as listed once it has this many entries: a smaller one is
// listed in a fraction of a millisecond, and where there are many such, the walk, for which each
// file handed over so costs a little more, is the slower side.
constexpr std::size_t listed_before_taking = 1024;

bool is_above(const std::vector<walk_level>& levels, const platform::file_identity& identity) {
  return std::any_of(levels.begin(), levels.end(), [&](const walk_level& level) {
    return platform::same_file(platform::directory_identity(*level.directory), identity);
  });
}

// A pattern of walk_options::excludes, read for matching.
struct exclusion {
  std::string pattern;
  // It held a "/": matched against the path below the root, not against the name.
  bool whole_path = false;
  bool directories_only = false;
};

// The exclusions of a walk, read once from its options, and where what they match is told.
struct exclusions {
  std::vector<exclusion> patterns;
  exclusion_tally* tally = nullptr;
};

exclusions read_exclusions(const walk_options& options, bool told) {
  exclusions read;
  for (const std::string& text : options.excludes) {
    exclusion e;
    e.pattern = text;
    e.directories_only = !text.empty() && text.back() == '/';
    while (!e.pattern.empty() && e.pattern.back() == '/') {
      e.pattern.pop_back();
    }
    e.whole_path = e.pattern.find('/') != std::string::npos;
    if (e.whole_path && e.pattern[0] == '/') {
      e.pattern.erase(0, 1);
    }
    read.patterns.push_back(std::move(e));
  }
  if (told && options.tally) {
    read.tally = options.tally.get();
    read.tally->matched.resize(read.patterns.size());
  }
  return read;
}

// Whether the entry whose name is `name` and whose path below the root is `below` is left out.
// Every pattern that matches it is told, not only the first.
bool is_excluded(const exclusions& rules, const std::string& name, const std::string& below,
                 bool is_directory) {
  bool excluded = false;
  for (std::size_t i = 0; i < rules.patterns.size(); ++i) {
    const exclusion& e = rules.patterns[i];
    if ((is_directory || !e.directories_only) &&
        wildcard_match(e.pattern, e.whole_path ? below : name)) {
      if (rules.tally == nullptr) {
        return true;
      }
      excluded = true;
      rules.tally->matched[i] = 1;
    }
  }
  return excluded;
}

// Makes `path` that of `entry`, whose directory's path with its separator is the first `prefix`
// bytes, and tells whether the exclusions leave the entry in; `root_prefix` is where the paths
// below the root begin. The walk's order and the handing over of listed files both decide by it.
bool place_entry(std::string& path, std::size_t prefix, const platform::directory_entry& entry,
                 const exclusions& rules, std::size_t root_prefix) {
  path.resize(prefix);
  path += entry.name;
  return rules.patterns.empty() || !is_excluded(rules, entry.name, path.substr(root_prefix),
                                                entry.kind == platform::entry_kind::directory);
}

// A root or directory that could not be opened or listed to its end.
void tell_unopened(const walk_events& events, const exclusions& rules, const std::string& path) {
  if (rules.tally != nullptr) {
    rules.tally->whole = false;
  }
  events.on_unopened(path);
}

// Lists the directory whose path is `path` onto the walk, unless it cannot be opened or is a loop,
// which it tells instead. On entering, `path` gets the separator that its entries' names follow.
// `root_prefix` is where the paths below the root begin, for the exclusions; unused for the root.
// `held` counts the files handed over as listed and not yet given to on_file.
void enter(std::vector<walk_level>& levels, platform::walk_directory_handle directory,
           std::string& path, const walk_events& events, const walk_options& options,
           const exclusions& rules, std::size_t root_prefix, std::size_t& held) {
  if (!directory) {
    tell_unopened(events, rules, path);
    return;
  }
  if (is_above(levels, platform::directory_identity(*directory))) {
    events.on_loop(path);
    return;
  }
  walk_level level;
  std::string listed_path = join_path(path, "");
  level.prefix = listed_path.size();
  if (levels.empty()) {
    root_prefix = level.prefix;
  }
  // Hands over the entry at `index` if the walk is to give it to on_file: a regular file that
  // the exclusions leave in.
  const auto take = [&](std::size_t index) {
    const platform::directory_entry& entry = level.entries[index];
    if (held >= options.most_listed_ahead || entry.kind != platform::entry_kind::regular ||
        !place_entry(listed_path, level.prefix, entry, rules, root_prefix)) {
      return;
    }
    std::shared_ptr<listed_file> taken = events.on_listed(
        listed_path, walked_file{platform::directory_place(*directory), level.prefix, nullptr});
    if (taken) {
      level.taken.resize(index + 1);
      level.taken[index] = std::move(taken);
      ++held;
    }
  };
  const auto grown = [&] {
    const std::size_t count = level.entries.size();
    if (count == listed_before_taking) {
      for (std::size_t i = 0; i < count; ++i) {
        take(i);
      }
    } else if (count > listed_before_taking) {
      take(count - 1);
    }
  };
  const std::function<void()> listed = events.on_listed ? std::function<void()>(grown) : nullptr;
  if (!platform::read_walk_directory(*directory, level.entries, listed)) {
    tell_unopened(events, rules, path);
  }
  level.order = walk_order(level.entries);
  level.directory = std::move(directory);
  path.assign(listed_path, 0, level.prefix);
  levels.push_back(std::move(level));
}

}  // namespace

bool is_excluded_below(const walk_options& options, const std::string& below) {
  if (options.excludes.empty()) {
    return false;
  }
  const exclusions rules = read_exclusions(options, false);
  for (std::size_t start = 0; start < below.size();) {
    std::size_t end = below.find('/', start);
    if (end == std::string::npos) {
      end = below.size();
    }
    if (is_excluded(rules, below.substr(start, end - start), below.substr(0, end),
                    end < below.size())) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string join_path(const std::string& directory, const std::string& name) {
  const bool joined = directory.empty() || platform::is_path_separator(directory.back()) ||
                      platform::drive_part_length(directory) == directory.size();
  return joined ? directory + name : directory + "/" + name;
}

void walk_tree(const std::string& root, const walk_options& options, const walk_events& events) {
  const exclusions rules = read_exclusions(options, true);
  if (rules.tally != nullptr) {
    rules.tally->walked = true;
  }
  switch (platform::look_up(root)) {
    case platform::entry_kind::regular:
      events.on_file(root, walked_file{});
      return;
    case platform::entry_kind::missing:
      tell_unopened(events, rules, root);
      return;
    case platform::entry_kind::link:
    case platform::entry_kind::special:
      return;
    case platform::entry_kind::directory:
      break;
  }

  std::vector<walk_level> levels;
  // The path of the entry at hand; each level's own path is the part before its prefix.
  std::string path = root;
  const auto before_directory = [&] {
    if (events.before_directory) {
      events.before_directory();
    }
  };
  before_directory();
  std::size_t held = 0;
  enter(levels, platform::open_walk_root(root, options.follow_links), path, events, options, rules,
        0, held);
  if (levels.empty()) {
    return;
  }
  const std::size_t root_prefix = levels.front().prefix;
  const platform::file_identity root_identity =
      platform::directory_identity(*levels.front().directory);
  // Another file system, where the walk is to stay on the root's.
  const auto elsewhere = [&](const platform::file_identity& identity) {
    return options.one_file_system && identity.known && root_identity.known &&
           identity.volume != root_identity.volume;
  };
  const auto other_file_system = [&](const std::string& directory) {
    if (events.on_other_file_system) {
      events.on_other_file_system(directory);
    }
  };
  while (!levels.empty()) {
    walk_level& level = levels.back();
    if (level.next == level.order.size()) {
      levels.pop_back();
      continue;
    }
    const std::size_t index = level.order[level.next++];
    const platform::directory_entry& entry = level.entries[index];
    if (!place_entry(path, level.prefix, entry, rules, root_prefix)) {
      continue;
    }
    switch (entry.kind) {
      case platform::entry_kind::regular: {
        walked_file where{nullptr, level.prefix, nullptr};
        if (index < level.taken.size() && level.taken[index]) {
          where.taken = std::move(level.taken[index]);
          --held;
        } else {
          where.directory = platform::directory_place(*level.directory);
        }
        events.on_file(path, where);
        break;
      }
      case platform::entry_kind::link:
        events.on_link(path);
        break;
      case platform::entry_kind::special:
      case platform::entry_kind::missing:
        break;
      case platform::entry_kind::directory: {
        // A mount point is known by its listing where the platform tells, so that it is not even
        // opened; elsewhere by the directory opened.
        if (elsewhere(entry.identity)) {
          other_file_system(path);
          break;
        }
        // Opened before `levels` grows, which moves `level`.
        before_directory();
        platform::walk_directory_handle directory =
            platform::open_walk_subdirectory(*level.directory, entry);
        if (directory && elsewhere(platform::directory_identity(*directory))) {
          other_file_system(path);
          break;
        }
        enter(levels, std::move(directory), path, events, options, rules, root_prefix, held);
        break;
      }
    }
  }
}
