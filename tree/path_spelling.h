// How the paths of check lines and the paths of a walk are compared: lexically, by what the path
// says, without the current directory or the links on the way. The walk spells each path as its
// root followed by names, each joined by one "/" ("t/a", "./t/a", "t/./a" for the roots "t",
// "./t", "t/."), and a check line may spell the same file otherwise. Two spellings name the same
// file lexically when they agree but for empty components ("t//a") and "." components ("t/./a",
// "./t/a"); ".." is compared as a name, since a link on the way may lead it anywhere. A spelling
// whose last component is empty, "." or ".." names a directory and never a file.
#ifndef DRAVIK_PATH_SPELLING_H
#define DRAVIK_PATH_SPELLING_H

#include <string>

// The one spelling of the file that `path` names lexically: the drive and whether the path is
// absolute as written, then its components without the empty and "." ones, joined by "/"; a path
// that names a directory gets a "/" at its end, so that no file's spelling equals it. Two paths
// that name one file lexically have the same spelling.
std::string lexical_spelling(const std::string& path);

// Whether `path` is its own lexical spelling, so that lexical_spelling would give it back unchanged
// (as for every path that a walk of a root such as "t" or "/data/t" spells).
bool is_lexical_spelling(const std::string& path);

// Whether `path` is a path below the root whose walk joins its names to `prefix` (the root and its
// separator, see join_path), spelled as that walk spells it: names joined by single "/", none of
// them empty, "." or "..".
bool is_walk_spelling_below(const std::string& path, const std::string& prefix);

// Whether `path`, lexically, names the root `root` or a file below it; a path that names a
// directory, and one with ".." below the root, do not.
bool lies_in(const std::string& path, const std::string& root);

// The names of `path` below `root`, joined by "/", where `path` lies in `root` lexically (see
// lies_in) and names a file: empty for the root itself. False for any other path.
bool names_below(const std::string& path, const std::string& root, std::string& below);

// Whether a check line's `path` may name a file of the walk of `root` (whose names are joined to
// `prefix`) though it is not spelled as that walk spells it: it lies in `root` lexically, or
// begins with `prefix` but has empty, "." or ".." components below it. And what would spell it
// so: the walk's spelling of it, where it can be told (not below a ".."), and the spelling of
// `root` whose walk would spell it as the line does, if there is one.
struct misspelling {
  bool is_misspelled = false;
  std::string walk_spelling;
  std::string root_spelling;
};
misspelling spelled_otherwise(const std::string& path, const std::string& root,
                              const std::string& prefix);

#endif
