// The walk through a live tree, as each platform does it: directories entered by descriptor or
// handle, their listing, and the files of a listed directory opened as they are now; and the
// workers that open them. One
// implementation file per platform.
#ifndef DRAVIK_WALK_PLATFORM_H
#define DRAVIK_WALK_PLATFORM_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace platform {

// The processors that this process may run on, as many as can compute at once: at least 1.
unsigned processors_available();

// How many files each of `workers` workers may hold open at once, besides the directories it
// keeps, where the process's limit of open files leaves room beside the walk's own: at least 1,
// at most `wanted`.
unsigned files_open_per_worker(unsigned workers, unsigned wanted);

// Called first on each thread that digests files. Where the system lets it, the thread takes a
// table of open files of its own, so that threads that open and close many small files at once do
// not all queue on the one table of the process. Such a thread then holds only the standard streams
// and the files it opens itself, whatever the thread that started it held. The run ends out of
// memory where the thread cannot have what it keeps between jobs.
void start_worker();
// Called last on such a thread: gives back what it keeps between jobs.
void stop_worker();

// What a walk meets in a directory, or names as its root.
enum class entry_kind {
  // A regular file, or a name that is to fail at opening (it vanished, or its link leads nowhere).
  regular,
  directory,
  // A symbolic link or reparse point that is not followed.
  link,
  // A FIFO, socket or device: never opened.
  special,
  // Nothing that can be looked at (a root only): no such name, or no permission to look.
  missing,
};

struct directory_entry {
  std::string name;
  entry_kind kind;
  // For a directory: what the listing found under its name, which the directory opened by that
  // name must still be.
  file_identity identity{};
};

// What a walk's root names, links followed.
entry_kind look_up(const std::string& path);

// What the listing of the directory above `path` would take the entry at `path` for, a link
// taken for what it leads to only when `follow_links` (one that leads nowhere is then `regular`,
// to fail at opening), with a directory's identity; `missing` when nothing is there (no such
// name, or a name on the way is no directory). False where that cannot be told, as when a
// directory on the way may not be searched.
bool look_at_entry(const std::string& path, bool follow_links, entry_kind& kind,
                   file_identity& identity);

// Where a listed directory is, for the workers that open its files: fixed once made, and shared
// by every job of the directory on any thread.
struct walk_place;
using walk_place_ref = std::shared_ptr<const walk_place>;

// A directory that a walk has entered, on the walk's own thread: what the platform needs to list
// it and to open its subdirectories, however deep, whatever the length of their paths. A walk
// holds a fixed number of system handles at most, however deep the tree.
struct walk_directory;
struct walk_directory_closer {
  void operator()(walk_directory* directory) const;
};
using walk_directory_handle = std::unique_ptr<walk_directory, walk_directory_closer>;

// Null when the directory cannot be opened. The root's link, if it is one, is followed.
walk_directory_handle open_walk_root(const std::string& path, bool follow_links);
// The subdirectory `entry` of `parent`, as listed; a link in its place is entered only when
// `follow_links`. Null when it cannot be opened or is no longer what the listing found.
walk_directory_handle open_walk_subdirectory(walk_directory& parent, const directory_entry& entry);
// Known at least where `follow_links` could make a directory its own descendant.
file_identity directory_identity(const walk_directory& directory);
walk_place_ref directory_place(const walk_directory& directory);
// Every entry but "." and "..", in no set order, with links taken for what they lead to when
// the walk follows them. False when the listing failed; the entries read before that are kept.
// Called once for each directory. `listed`, when given, is called as each entry is added.
bool read_walk_directory(walk_directory& directory, std::vector<directory_entry>& entries,
                         const std::function<void()>& listed);

// What opening a file that a walk listed found.
enum class walked_open {
  // A regular file, opened.
  opened,
  // No longer a regular file (a FIFO, a device, a socket, a directory): passed over unopened,
  // as the walk passes over such entries.
  not_regular,
  // Now a link, which the walk does not follow.
  link,
  // Gone, or not permitted; or its directory is no longer the one listed.
  cannot_open,
};

// Opens the file `name` of the listed directory `directory` (whose path is `path`'s part before
// the name), as it is now: never a link unless the walk follows links, never anything but a
// regular file, and never through a directory other than the one listed. A null `directory` is a
// root that is a file: `path` as given, its link followed. Gives the file's identity when opened.
// A worker (start_worker) keeps the directories it opened on the way for its next files; any other
// thread closes them again.
walked_open open_walked_file(const walk_place_ref& directory, const char* name,
                             const std::string& path, raw_input& file, file_identity& identity);

}  // namespace platform

#endif
