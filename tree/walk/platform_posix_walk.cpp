// The walk through a live tree on POSIX systems. Nothing is opened by a path of more than one
// component below the root: each directory is opened by its name from its parent's descriptor and
// each file by its name from its directory's, and what was opened is checked against what the
// listing found. A name swapped for a link, a FIFO or another directory at any moment is then
// reported or passed over, never followed out of the tree.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "out_of_resources.h"
#include "posix_file_status.h"
#include "walk_platform.h"

namespace platform {

namespace {

entry_kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) {
    return entry_kind::regular;
  }
  if (S_ISDIR(mode)) {
    return entry_kind::directory;
  }
  if (S_ISLNK(mode)) {
    return entry_kind::link;
  }
  return entry_kind::special;
}

}  // namespace

struct walk_place {
  walk_place(walk_place_ref up, std::string own_name, file_identity own_identity, bool follow)
      : parent(std::move(up)),
        name(std::move(own_name)),
        identity(own_identity),
        follow_links(follow) {}
  walk_place(const walk_place&) = delete;
  walk_place& operator=(const walk_place&) = delete;

  // Null for a root.
  const walk_place_ref parent;
  // A root's path as given; below it the name in the parent.
  const std::string name;
  // What the directory was when the walk entered it.
  const file_identity identity;
  const bool follow_links;
};

namespace {

// A chain as deep as the tree would otherwise be released by as many nested calls. A place holds
// one reference, its parent's, so deleting one releases at most one more: that one is handed back
// to the outermost release, which deletes it in turn. The count itself stays the shared pointer's,
// whose last release is ordered after every other thread's use of the place.
thread_local bool releasing_places = false;
thread_local const walk_place* next_place_to_release = nullptr;

void release_place(const walk_place* place) {
  if (releasing_places) {
    next_place_to_release = place;
    return;
  }
  releasing_places = true;
  while (place != nullptr) {
    delete place;
    place = std::exchange(next_place_to_release, nullptr);
  }
  releasing_places = false;
}

walk_place_ref new_place(walk_place_ref up, std::string name, file_identity identity, bool follow) {
  return walk_place_ref(new walk_place(std::move(up), std::move(name), identity, follow),
                        release_place);
}

}  // namespace

namespace {

// Opens `name` relative to `at` with `flags`. When the process has no descriptor left, `shed`
// gives one back (false when it has none to give) and the open is tried again; with none left
// the run ends. -1 for every other failure, with errno set.
template <typename shed_function>
int open_at(int at, const char* name, int flags, shed_function shed) {
  for (;;) {
    const int fd = openat(at, name, flags);
    if (fd >= 0) {
      return fd;
    }
    const int error = errno;
    if ((error == EMFILE || error == ENFILE) && shed()) {
      continue;
    }
    end_if_out_of_resources(error);
    errno = error;
    return -1;
  }
}

// Opens the directory `name` at `at`, links followed only when `follow`, and checks that it is
// the directory `expected` (when given) and not another swapped in under its name. Fills in what
// it is. -1 when it cannot be opened or is not that directory.
template <typename shed_function>
int open_directory_at(int at, const char* name, bool follow, const file_identity* expected,
                      file_identity& found, shed_function shed) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
  const int fd = open_at(at, name, flags, shed);
  if (fd < 0) {
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) ||
      (expected != nullptr && !same_file(identity_of(st), *expected))) {
    close(fd);
    return -1;
  }
  found = identity_of(st);
  return fd;
}

}  // namespace

// The walk's side. Every directory on the walk's path from the root stays entered until its
// entries are done, but only the most recently used keep their descriptors; another is opened
// again when it is needed, by ".." from its child or by its name from its parent, and checked
// against what it was. So a walk holds at most walk_directories_open descriptors for its
// directories, and one more while it lists one.
namespace {

constexpr std::size_t walk_directories_open = 15;

}  // namespace

struct walk_directory {
  walk_place_ref place;
  // The directory above, entered for as long as this one is; null for a root.
  walk_directory* parent = nullptr;
  // -1 while closed to stay within the bound.
  int fd = -1;
  // The directories with open descriptors, least recently used first.
  walk_directory* older = nullptr;
  walk_directory* newer = nullptr;
};

namespace {

// A walk runs on one thread: the list of its open directories is that thread's.
struct open_directory_list {
  walk_directory* oldest = nullptr;
  walk_directory* newest = nullptr;
  std::size_t count = 0;
};
thread_local open_directory_list open_directories;

void unlink_open(walk_directory& d) {
  open_directory_list& list = open_directories;
  (d.older != nullptr ? d.older->newer : list.oldest) = d.newer;
  (d.newer != nullptr ? d.newer->older : list.newest) = d.older;
  d.older = nullptr;
  d.newer = nullptr;
  --list.count;
}

void link_newest(walk_directory& d) {
  open_directory_list& list = open_directories;
  d.older = list.newest;
  d.newer = nullptr;
  (list.newest != nullptr ? list.newest->newer : list.oldest) = &d;
  list.newest = &d;
  ++list.count;
}

void adopt(walk_directory& d, int fd) {
  d.fd = fd;
  link_newest(d);
}

void touch(walk_directory& d) {
  unlink_open(d);
  link_newest(d);
}

void close_directory(walk_directory& d) {
  unlink_open(d);
  close(d.fd);
  d.fd = -1;
}

// Closes the least recently used open directory other than `keep`; false when there is none.
bool shed_directory(const walk_directory* keep) {
  for (walk_directory* d = open_directories.oldest; d != nullptr; d = d->newer) {
    if (d != keep) {
      close_directory(*d);
      return true;
    }
  }
  return false;
}

// Makes room for one more open directory, keeping `keep` open.
void make_room(const walk_directory* keep) {
  while (open_directories.count >= walk_directories_open && shed_directory(keep)) {
  }
}

// The descriptor of `d`, opened again when it was closed: its closed ancestors are opened from
// the nearest open one (the root by its path), each checked. -1 when one of them is no longer the
// directory that was entered.
int descriptor_of(walk_directory& d) {
  if (d.fd >= 0) {
    touch(d);
    return d.fd;
  }
  std::vector<walk_directory*> closed;
  for (walk_directory* up = &d; up != nullptr && up->fd < 0; up = up->parent) {
    closed.push_back(up);
  }
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    walk_directory& next = **it;
    walk_directory* const parent = next.parent;
    const int at = parent != nullptr ? parent->fd : AT_FDCWD;
    make_room(parent);
    file_identity found;
    const int fd = open_directory_at(
        at, next.place->name.c_str(), parent == nullptr || next.place->follow_links,
        &next.place->identity, found, [&] { return shed_directory(parent); });
    if (fd < 0) {
      return -1;
    }
    adopt(next, fd);
  }
  return d.fd;
}

walk_directory_handle entered(walk_place_ref place, walk_directory* parent, int fd) {
  walk_directory_handle directory(new walk_directory);
  directory->place = std::move(place);
  directory->parent = parent;
  adopt(*directory, fd);
  return directory;
}

}  // namespace

void walk_directory_closer::operator()(walk_directory* directory) const {
  walk_directory* const parent = directory->parent;
  if (directory->fd >= 0 && parent != nullptr && parent->fd < 0) {
    // One step up is cheaper than down again from the root, if it still leads to the parent.
    make_room(directory);
    file_identity found;
    const int up = open_directory_at(directory->fd, "..", true, &parent->place->identity, found,
                                     [&] { return shed_directory(directory); });
    if (up >= 0) {
      adopt(*parent, up);
    }
  }
  if (directory->fd >= 0) {
    close_directory(*directory);
  }
  delete directory;
}

walk_directory_handle open_walk_root(const std::string& path, bool follow_links) {
  make_room(nullptr);
  file_identity found;
  const int fd = open_directory_at(AT_FDCWD, path.c_str(), true, nullptr, found,
                                   [] { return shed_directory(nullptr); });
  if (fd < 0) {
    return nullptr;
  }
  return entered(new_place(nullptr, path, found, follow_links), nullptr, fd);
}

walk_directory_handle open_walk_subdirectory(walk_directory& parent, const directory_entry& entry) {
  const int at = descriptor_of(parent);
  if (at < 0) {
    return nullptr;
  }
  make_room(&parent);
  const bool follow = parent.place->follow_links;
  file_identity found;
  const int fd = open_directory_at(at, entry.name.c_str(), follow, &entry.identity, found,
                                   [&] { return shed_directory(&parent); });
  if (fd < 0) {
    return nullptr;
  }
  return entered(new_place(parent.place, entry.name, found, follow), &parent, fd);
}

file_identity directory_identity(const walk_directory& directory) {
  return directory.place->identity;
}

walk_place_ref directory_place(const walk_directory& directory) {
  return directory.place;
}

namespace {

// What an entry is, from its directory entry where that tells, from the file itself otherwise;
// and what a directory is, for the check when it is opened.
directory_entry listed_entry(int dir_fd, const dirent* entry, bool follow_links) {
  directory_entry listed{entry->d_name, entry_kind::regular, {}};
  switch (entry->d_type) {
    case DT_REG:
      return listed;
    case DT_DIR:
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      listed.kind = entry_kind::special;
      return listed;
  }
  struct stat st;
  if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone since the listing: it fails at opening.
    end_if_out_of_resources(errno);
    return listed;
  }
  if (S_ISLNK(st.st_mode) && follow_links && fstatat(dir_fd, entry->d_name, &st, 0) != 0) {
    // A followed link that leads nowhere fails at opening.
    end_if_out_of_resources(errno);
    return listed;
  }
  listed.kind = kind_of(st.st_mode);
  if (listed.kind == entry_kind::directory) {
    listed.identity = identity_of(st);
  }
  return listed;
}

}  // namespace

bool read_walk_directory(walk_directory& directory, std::vector<directory_entry>& entries,
                         const std::function<void()>& listed) {
  const int fd = descriptor_of(directory);
  if (fd < 0) {
    return false;
  }
  // The listing reads through a descriptor of its own, which the stream takes and closes.
  int listing;
  while ((listing = fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0) {
    const int error = errno;
    if ((error != EMFILE && error != ENFILE) || !shed_directory(&directory)) {
      end_if_out_of_resources(error);
      return false;
    }
  }
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    const int error = errno;
    close(listing);
    end_if_out_of_resources(error);
    return false;
  }
  const bool follow_links = directory.place->follow_links;
  bool complete = true;
  for (;;) {
    // Only errno tells the end of the listing from a failed read.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      const int error = errno;
      complete = error == 0;
      closedir(dir);
      end_if_out_of_resources(error);
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      continue;
    }
    entries.push_back(listed_entry(dirfd(dir), entry, follow_links));
    if (listed) {
      listed();
    }
  }
  return complete;
}

entry_kind look_up(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    return kind_of(st.st_mode);
  }
  // A dangling link is there, and fails at opening as dravik's do.
  return lstat(path.c_str(), &st) == 0 ? entry_kind::regular : entry_kind::missing;
}

// The workers' side. Each worker keeps the descriptors of the few directories whose files it
// opened last: on Linux they are in the worker's own table of open files, which no other thread
// sees. A directory not kept is opened from the nearest one kept (the root by its path), each
// step by name and checked.
namespace {

constexpr std::size_t worker_directories_kept = 4;

struct kept_directory {
  walk_place_ref place;
  int fd = -1;
};

// Most recently used last.
struct kept_directories {
  std::array<kept_directory, worker_directories_kept> kept;
  std::size_t count = 0;
};

// A worker's, from start_worker to stop_worker; null on every other thread. A plain pointer: a
// thread-local object with a destructor has the C library record that destructor at the thread's
// first use of it, and a record that cannot be allocated ends the process there and then.
thread_local kept_directories* worker_kept = nullptr;

void forget(kept_directories& k, std::size_t index) {
  std::move(k.kept.begin() + index + 1, k.kept.begin() + k.count, k.kept.begin() + index);
  k.kept[--k.count] = kept_directory{};
}

void close_kept(kept_directories& k) {
  for (std::size_t i = 0; i < k.count; ++i) {
    close(k.kept[i].fd);
  }
  k = kept_directories{};
}

// Closes the least recently used kept directory other than the descriptor `in_use`.
bool shed_kept(kept_directories& k, int in_use) {
  for (std::size_t i = 0; i < k.count; ++i) {
    if (k.kept[i].fd != in_use) {
      close(k.kept[i].fd);
      forget(k, i);
      return true;
    }
  }
  return false;
}

int kept_descriptor(kept_directories& k, const walk_place* place) {
  for (std::size_t i = 0; i < k.count; ++i) {
    if (k.kept[i].place.get() == place) {
      std::rotate(k.kept.begin() + i, k.kept.begin() + i + 1, k.kept.begin() + k.count);
      return k.kept[k.count - 1].fd;
    }
  }
  return -1;
}

// `fd` is opened afresh: another kept one makes room for it, if need be.
void keep(kept_directories& k, const walk_place_ref& place, int fd) {
  if (k.count == k.kept.size()) {
    shed_kept(k, fd);
  }
  k.kept[k.count++] = {place, fd};
}

// The descriptor of the listed directory `place`, kept in `k`; -1 when it, or a directory above
// it, is no longer the one the walk entered.
int worker_descriptor(kept_directories& k, const walk_place_ref& place) {
  std::vector<const walk_place_ref*> missing;
  int at = AT_FDCWD;
  for (const walk_place_ref* up = &place; *up != nullptr; up = &(*up)->parent) {
    at = kept_descriptor(k, up->get());
    if (at >= 0) {
      break;
    }
    missing.push_back(up);
    at = AT_FDCWD;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const walk_place& next = ***it;
    const bool root = next.parent == nullptr;
    file_identity found;
    const int fd = open_directory_at(at, next.name.c_str(), root || next.follow_links,
                                     &next.identity, found, [&] { return shed_kept(k, at); });
    if (fd < 0) {
      return -1;
    }
    keep(k, **it, fd);
    at = fd;
  }
  return at;
}

walked_open open_kept(kept_directories& k, const walk_place_ref& directory, const char* name,
                      const std::string& path, raw_input& file, file_identity& identity) {
  const bool follow = directory == nullptr || directory->follow_links;
  int at = AT_FDCWD;
  const char* target = path.c_str();
  if (directory != nullptr) {
    at = worker_descriptor(k, directory);
    if (at < 0) {
      return walked_open::cannot_open;
    }
    target = name;
  }
  // Not blocking, so that a FIFO swapped in opens at once, to be passed over; never taken for
  // the controlling terminal.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
  const int fd = open_at(at, target, flags, [&] { return shed_kept(k, at); });
  if (fd < 0) {
    if (errno == ELOOP && !follow) {
      return walked_open::link;
    }
    // A socket cannot be opened at all.
    return errno == ENXIO ? walked_open::not_regular : walked_open::cannot_open;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return walked_open::cannot_open;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return walked_open::not_regular;
  }
  identity = identity_of(st);
  file.handle = fd;
  return walked_open::opened;
}

}  // namespace

walked_open open_walked_file(const walk_place_ref& directory, const char* name,
                             const std::string& path, raw_input& file, file_identity& identity) {
  if (worker_kept != nullptr) {
    return open_kept(*worker_kept, directory, name, path, file, identity);
  }
  // A thread that is no worker keeps nothing for its next file.
  kept_directories own;
  const walked_open opened = open_kept(own, directory, name, path, file, identity);
  close_kept(own);
  return opened;
}

// ThreadSanitizer models descriptors by their numbers, one set for the whole process: threads
// with tables of their own reuse numbers under it and are taken for racing. Its builds keep one
// table, which changes no logic of the threads, only what the system locks.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DRAVIK_ONE_FILE_TABLE
#endif
#endif
#if defined(__SANITIZE_THREAD__) || !defined(__linux__) || !defined(SYS_close_range) || \
    !defined(CLOSE_RANGE_UNSHARE)
#define DRAVIK_ONE_FILE_TABLE
#endif

// Linux alone can give a thread its own table of open files; elsewhere every thread shares one.
// A new thread shares the table of the thread that started it, which from the second worker on is
// itself a worker, and before that the walk: a copy of that table would hold every directory and
// file they held, for as long as the worker runs. So the worker's table is made with the standard
// streams alone, which are all that its jobs and the writer's part use besides what they open.
void start_worker() {
  worker_kept = new (std::nothrow) kept_directories;
  if (worker_kept == nullptr) {
    report_out_of_memory();
  }
#ifndef DRAVIK_ONE_FILE_TABLE
  // An optimisation only: where the system cannot do it (Linux before 5.9, or a filter of system
  // calls), the thread keeps the shared table and works all the same.
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_UNSHARE);
#endif
}

void stop_worker() {
  close_kept(*worker_kept);
  delete worker_kept;
  worker_kept = nullptr;
}

// On Linux the processors of the process's affinity, which taskset, cgroup cpusets and batch
// schedulers narrow; elsewhere, or beyond the 1024 processors that one set holds, those online.
unsigned processors_available() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(std::min<long>(online, UINT_MAX)) : 1;
}

}  // namespace platform
