#include "path_spelling.h"

#include <cstddef>

#include "platform.h"
#include "tree_walk.h"

namespace {

// "/" everywhere, and "\\" where the platform takes it: asked of the platform only for the latter,
// as every byte of every line is looked at.
bool is_separator(char c) {
  return c == '/' || (c == '\\' && platform::is_path_separator(c));
}

// What comes before a path's components: its drive, and the separators after it. One separator
// and three or more name the same root; exactly two may name another (a share, on Windows).
struct path_head {
  std::size_t drive = 0;
  int rooted = 0;
  // Where the components begin.
  std::size_t end = 0;
};

path_head head_of(const std::string& path) {
  path_head head;
  head.drive = platform::drive_part_length(path);
  std::size_t at = head.drive;
  while (at < path.size() && is_separator(path[at])) {
    ++at;
  }
  const std::size_t separators = at - head.drive;
  head.rooted = separators == 0 ? 0 : separators == 2 ? 2 : 1;
  head.end = at;
  return head;
}

bool same_head(const std::string& a, const path_head& head_a, const std::string& b,
               const path_head& head_b) {
  return head_a.rooted == head_b.rooted && head_a.drive == head_b.drive &&
         a.compare(0, head_a.drive, b, 0, head_b.drive) == 0;
}

bool is_dot_dot(const std::string& path, std::size_t start, std::size_t length) {
  return length == 2 && path[start] == '.' && path[start + 1] == '.';
}

// The components of a path from `at` on, the empty and "." ones passed over.
class components {
 public:
  components(const std::string& path, std::size_t at) : path_(&path), at_(at) {}

  // The next one, `length` bytes from `start`; false when there is none.
  bool next(std::size_t& start, std::size_t& length) {
    const std::string& path = *path_;
    while (at_ < path.size()) {
      std::size_t end = at_;
      while (end < path.size() && !is_separator(path[end])) {
        ++end;
      }
      const std::size_t begin = at_;
      at_ = end < path.size() ? end + 1 : end;
      if (end == begin || (end - begin == 1 && path[begin] == '.')) {
        continue;
      }
      start = begin;
      length = end - begin;
      return true;
    }
    return false;
  }

 private:
  const std::string* path_;
  std::size_t at_;
};

// Its last component is empty (it ends with a separator, or is no more than its head), "." or
// "..": it names a directory.
bool names_directory(const std::string& path) {
  const std::size_t drive = platform::drive_part_length(path);
  std::size_t start = path.size();
  while (start > drive && !is_separator(path[start - 1])) {
    --start;
  }
  const std::size_t length = path.size() - start;
  return length == 0 || (length == 1 && path[start] == '.') || is_dot_dot(path, start, length);
}

// Reads the components of `root` off those of `path` as `lies_in` does: true when `path` begins
// with them all, `rest` then being where the components of `path` below the root come.
bool begins_with_root(const std::string& path, const std::string& root, components& rest) {
  const path_head path_start = head_of(path);
  const path_head root_start = head_of(root);
  if (!same_head(path, path_start, root, root_start)) {
    return false;
  }
  rest = components(path, path_start.end);
  components of_root(root, root_start.end);
  std::size_t root_at = 0;
  std::size_t root_length = 0;
  while (of_root.next(root_at, root_length)) {
    std::size_t at = 0;
    std::size_t length = 0;
    if (!rest.next(at, length) || length != root_length ||
        path.compare(at, length, root, root_at, root_length) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string lexical_spelling(const std::string& path) {
  const path_head head = head_of(path);
  std::string spelling(path, 0, head.drive);
  spelling += head.rooted == 0 ? "" : head.rooted == 2 ? "//" : "/";
  components parts(path, head.end);
  std::size_t at = 0;
  std::size_t length = 0;
  bool first = true;
  while (parts.next(at, length)) {
    if (!first) {
      spelling += '/';
    }
    spelling.append(path, at, length);
    first = false;
  }
  if (names_directory(path)) {
    spelling += '/';
  }
  return spelling;
}

bool is_lexical_spelling(const std::string& path) {
  // Most paths are names joined by single "/", perhaps after one "/": told in one pass, as the
  // walk of the root "" or "/" would spell them.
  if (!path.empty() && platform::drive_part_length(path) == 0 &&
      is_walk_spelling_below(path, path[0] == '/' ? "/" : "")) {
    return true;
  }
  return lexical_spelling(path) == path;
}

bool is_walk_spelling_below(const std::string& path, const std::string& prefix) {
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  std::size_t start = prefix.size();
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) {
      ++end;
    }
    const std::size_t length = end - start;
    if (length == 0 || (length == 1 && path[start] == '.') || is_dot_dot(path, start, length)) {
      return false;
    }
    if (end == path.size()) {
      return true;
    }
    if (path[end] != '/') {
      return false;
    }
    start = end + 1;
  }
}

bool lies_in(const std::string& path, const std::string& root) {
  components rest(path, 0);
  if (!begins_with_root(path, root, rest)) {
    return false;
  }
  std::size_t at = 0;
  std::size_t length = 0;
  while (rest.next(at, length)) {
    if (is_dot_dot(path, at, length)) {
      return false;
    }
  }
  return true;
}

bool names_below(const std::string& path, const std::string& root, std::string& below) {
  components rest(path, 0);
  if (names_directory(path) || !begins_with_root(path, root, rest)) {
    return false;
  }
  below.clear();
  std::size_t at = 0;
  std::size_t length = 0;
  while (rest.next(at, length)) {
    if (is_dot_dot(path, at, length)) {
      return false;
    }
    if (!below.empty()) {
      below += '/';
    }
    below.append(path, at, length);
  }
  return true;
}

misspelling spelled_otherwise(const std::string& path, const std::string& root,
                              const std::string& prefix) {
  misspelling found;
  if (path == root || is_walk_spelling_below(path, prefix)) {
    return found;
  }
  const bool below_as_written =
      path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
  const bool lexically = lies_in(path, root);
  if ((!below_as_written && !lexically) || names_directory(path)) {
    return found;
  }
  found.is_misspelled = true;
  if (!lexically) {
    // Below a "..": where it leads is not told by the spelling.
    return found;
  }
  components rest(path, 0);
  begins_with_root(path, root, rest);
  std::size_t at = 0;
  std::size_t length = 0;
  if (!rest.next(at, length)) {
    // The root itself, spelled otherwise.
    found.walk_spelling = root;
    found.root_spelling = path;
    return found;
  }
  const std::size_t first_below = at;
  found.walk_spelling = prefix;
  found.walk_spelling.append(path, at, length);
  while (rest.next(at, length)) {
    found.walk_spelling += '/';
    found.walk_spelling.append(path, at, length);
  }
  // The path up to its first component below the root, with the separators at its end or
  // without them, is a root whose walk spells the path as it is, unless it has empty or "."
  // components further down.
  std::string candidate(path, 0, first_below);
  std::string trimmed = candidate;
  while (!trimmed.empty() && is_separator(trimmed.back())) {
    trimmed.pop_back();
  }
  for (const std::string* spelling : {&trimmed, &candidate}) {
    if (!spelling->empty() && is_walk_spelling_below(path, join_path(*spelling, ""))) {
      found.root_spelling = *spelling;
      break;
    }
  }
  return found;
}
