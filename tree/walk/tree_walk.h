// The walk through a directory tree that dravik-tree records and audits: every regular file
// under a root, in the byte order of the paths printed for them.
#ifndef DRAVIK_TREE_WALK_H
#define DRAVIK_TREE_WALK_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "walk_platform.h"

// A file of a large directory handed on as listed (listed_files.h), which the walk hands back in
// its order.
struct listed_file;

// Where a file that the walk lists is: the listed directory that holds it, from which it is to be
// opened (platform::open_walked_file), and where its name begins in its path. A root that is a
// file has no directory: it is opened by its path.
struct walked_file {
  platform::walk_place_ref directory;
  std::size_t name_at = 0;
  // What walk_events::on_listed made of the file, when it was handed over as listed; the file
  // then comes without its directory, which went with it to on_listed.
  std::shared_ptr<listed_file> taken;
};

// What the walk meets, each handed over with its path: the root as written, then the names below
// it, each joined by "/".
struct walk_events {
  // Set member by member, by name. The constructor keeps out a list of functions by position,
  // which a change in the members' order would swap without a word.
  walk_events() {}

  // A regular file, or a name that is to fail at opening (a followed link that leads nowhere).
  std::function<void(const std::string& path, const walked_file& where)> on_file;
  // The root or a directory that could not be opened or listed to its end. The entries listed
  // before a failure are still walked.
  std::function<void(const std::string& path)> on_unopened;
  // A symbolic link or reparse point that was not followed.
  std::function<void(const std::string& path)> on_link;
  // A directory that is one of those above it: it is not entered again.
  std::function<void(const std::string& path)> on_loop;
  // When given: a directory on another file system, not entered. What lies there is outside the
  // walk, not gone.
  std::function<void(const std::string& path)> on_other_file_system = nullptr;
  // When given: called before the walk opens a directory, which may take a while.
  std::function<void()> before_directory = nullptr;
  // When given: the files of a large directory that on_file is to get, handed over as its listing
  // finds them and in that order, so that their work can begin before the directory is listed to
  // its end and sorted. What it returns comes back with the file to on_file, in the walk's order.
  std::function<std::shared_ptr<listed_file>(const std::string& path, const walked_file& where)>
      on_listed = nullptr;
};

// What the exclusions of a run's walks matched, so that the run can name a pattern that left
// nothing out. Shared by the copies of the options that carry it; read once the walks have ended.
struct exclusion_tally {
  // Whether a walk began, and whether every directory of every walk was opened and listed to its
  // end: a pattern may match in one that was not.
  bool walked = false;
  bool whole = true;
  // By the pattern's index in walk_options::excludes: whether it matched an entry that a walk met.
  std::vector<char> matched;
};

struct walk_options {
  // Links below the root are entered and read as what they lead to.
  bool follow_links = false;
  // Directories on another file system (volume) than the root are not entered.
  bool one_file_system = false;
  // Entries below the root left out, and directories among them not entered: a pattern without
  // "/" is matched against the entry's name, one with "/" against its path below the root (a
  // leading "/" only anchors it there, as every such pattern is). A pattern that ends in "/"
  // matches directories alone, and the "/" at its end counts neither for the match nor as the
  // "/" that makes it a path pattern. "*" matches any run of characters, "/" included, "?" one
  // character, as bytes.
  std::vector<std::string> excludes;
  // When given: told what `excludes` matched.
  std::shared_ptr<exclusion_tally> tally = nullptr;
  // The most files handed over as listed (walk_events::on_listed) that the walk holds at once, not
  // yet given to on_file: each is memory beside the listings until then, and the directories
  // above the one being walked hold theirs until the walk comes back to them.
  std::size_t most_listed_ahead = 32768;
};

// Walks `root`. A root that is a file is handed over as itself; a root that is a link is followed.
// Below the root, links are entered only when following links; FIFOs, sockets and devices are
// passed over without being opened. Paths come in byte order (that of `LC_ALL=C sort`): each
// directory's entries are sorted by name, a directory's as if its name ended in "/".
void walk_tree(const std::string& root, const walk_options& options, const walk_events& events);

// Whether the exclusions leave out the entry whose path below the root is `below` (its names
// joined by "/"), or a directory above it, as the walk would. The entry itself is taken for a
// file, the names before it for directories. Not told to the options' tally.
bool is_excluded_below(const walk_options& options, const std::string& below);

// The path of `name` in the directory whose path is `directory`, as the walk writes it.
std::string join_path(const std::string& directory, const std::string& name);

#endif
