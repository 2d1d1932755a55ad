// The walk through a live tree on POSIX systems. Nothing is opened by a path of more than one
// component below the root: each directory is opened by its name from its parent's descriptor and
// each file by its name from its directory's, and what was opened is checked against what the
// listing found. A name swapped for a link, a FIFO or another directory at any moment is then
// reported or passed over, never followed out of the tree.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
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

// What is at `name` in the directory `at`, a link taken for what it leads to only when
// `follow_links`, with its identity: false, with errno set, when nothing there can be looked at.
// A followed link that leads nowhere is `regular`, to fail at opening.
bool look_at(int at, const char* name, bool follow_links, entry_kind& kind,
             file_identity& identity) {
  struct stat st;
  if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (S_ISLNK(st.st_mode) && follow_links && fstatat(at, name, &st, 0) != 0) {
    end_if_out_of_resources(errno);
    kind = entry_kind::regular;
    return true;
  }
  kind = kind_of(st.st_mode);
  identity = identity_of(st);
  return true;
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

// Descriptors of directories kept open for their next use, each with the place it is of, at most
// a fixed number: to make room for another, the least recently used is closed. The walk keeps its
// own directories in one, each worker the directories of the files it opened last in another.
// Each holds the places it keeps, so that no other place comes to have the address of one kept.
namespace {

// The bounds: a walk's directories open at once, and a worker's kept beside the file it reads.
constexpr std::size_t walk_directories_open = 15;
constexpr std::size_t worker_directories_kept = 4;
static_assert(worker_directories_kept <= walk_directories_open, "a cache has room for the larger");

class descriptor_cache {
 public:
  explicit descriptor_cache(std::size_t bound) : bound_(bound) {}
  descriptor_cache(const descriptor_cache&) = delete;
  descriptor_cache& operator=(const descriptor_cache&) = delete;
  ~descriptor_cache() {
    for (std::size_t i = 0; i < count_; ++i) {
      close(kept_[i].fd);
    }
  }

  // The descriptor kept for `place`, now the most recently used; -1 when none is kept.
  int find(const walk_place* place) {
    // The one sought is most often the one used last.
    for (std::size_t i = count_; i-- > 0;) {
      if (kept_[i].place.get() == place) {
        std::rotate(kept_.begin() + i, kept_.begin() + i + 1, kept_.begin() + count_);
        return kept_[count_ - 1].fd;
      }
    }
    return -1;
  }

  // Closes the least recently used descriptor but `spare`'s; false when there is no other.
  bool shed(const walk_place* spare) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (kept_[i].place.get() != spare) {
        close_at(i);
        return true;
      }
    }
    return false;
  }

  // Sheds until one more fits, sparing `spare`: called before each directory is opened, so that
  // the bound holds at every moment.
  void make_room(const walk_place* spare) {
    while (count_ >= bound_ && shed(spare)) {
    }
  }

  // Keeps `fd` for `place` as the most recently used. Never more than the bound are kept; with
  // make_room before the open, never more are open either.
  void keep(walk_place_ref place, int fd) {
    if (count_ >= bound_) {
      close_at(0);
    }
    kept_[count_++] = {std::move(place), fd};
  }

  // Closes the descriptor kept for `place`, if one is.
  void close_kept(const walk_place* place) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (kept_[i].place.get() == place) {
        close_at(i);
        return;
      }
    }
  }

 private:
  struct kept_directory {
    walk_place_ref place;
    int fd = -1;
  };

  void close_at(std::size_t index) {
    close(kept_[index].fd);
    std::move(kept_.begin() + index + 1, kept_.begin() + count_, kept_.begin() + index);
    kept_[--count_] = kept_directory{};
  }

  // Least recently used first; room for the larger bound, the walk's.
  std::array<kept_directory, walk_directories_open> kept_;
  std::size_t count_ = 0;
  const std::size_t bound_;
};

// The descriptor that `attempt` (an open or a dup) gives. When the process has none left, `cache`
// closes its least recently used one but `spare`'s, the one the attempt works from, and the
// attempt is made again; when the cache has none to give, the run ends. -1 for every other
// failure, with errno set.
template <typename attempt_function>
int new_descriptor(descriptor_cache& cache, const walk_place* spare, attempt_function attempt) {
  for (;;) {
    const int fd = attempt();
    if (fd >= 0) {
      return fd;
    }
    const int error = errno;
    if ((error == EMFILE || error == ENFILE) && cache.shed(spare)) {
      continue;
    }
    end_if_out_of_resources(error);
    errno = error;
    return -1;
  }
}

// Opens the directory `name` at `at`, the descriptor of `from` in `cache` (null: `at` is the
// working directory), links followed only when `follow`, and checks that it is the directory
// `expected` (when given) and not another swapped in under its name. Fills in what it is. -1 when
// it cannot be opened or is not that directory. The caller keeps it in `cache`.
int open_directory_at(descriptor_cache& cache, const walk_place* from, int at, const char* name,
                      bool follow, const file_identity* expected, file_identity& found) {
  cache.make_room(from);
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
  const int fd = new_descriptor(cache, from, [&] { return open_to_read_at(at, name, flags); });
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

// The descriptor of the directory `place`, kept in `cache` or opened again: the directories below
// the nearest one kept (the root by its path) are opened one by one, each by its name from the
// one above, checked against what the walk entered and kept in turn. -1 when one of them is no
// longer the directory that was entered.
int descriptor_of(descriptor_cache& cache, const walk_place_ref& place) {
  std::vector<const walk_place_ref*> closed;
  int at = AT_FDCWD;
  for (const walk_place_ref* up = &place; *up != nullptr; up = &(*up)->parent) {
    const int kept = cache.find(up->get());
    if (kept >= 0) {
      at = kept;
      break;
    }
    closed.push_back(up);
  }
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    const walk_place_ref& next = **it;
    const walk_place* const parent = next->parent.get();
    file_identity found;
    const int fd =
        open_directory_at(cache, parent, at, next->name.c_str(),
                          parent == nullptr || next->follow_links, &next->identity, found);
    if (fd < 0) {
      return -1;
    }
    cache.keep(next, fd);
    at = fd;
  }
  return at;
}

}  // namespace

// The walk's side. Every directory on the walk's path from the root stays entered until its
// entries are done, but only the most recently used keep their descriptors; another is opened
// again when it is needed, by ".." from its child or by its name from its parent, and checked
// against what it was. So a walk holds at most walk_directories_open descriptors for its
// directories, and one more while it lists one.
struct walk_directory {
  walk_place_ref place;
  // The walk's descriptors, made with its root and shared by every directory below it.
  std::shared_ptr<descriptor_cache> cache;
};

namespace {

walk_directory_handle entered(walk_place_ref place, std::shared_ptr<descriptor_cache> cache,
                              int fd) {
  cache->keep(place, fd);
  return walk_directory_handle(new walk_directory{std::move(place), std::move(cache)});
}

}  // namespace

void walk_directory_closer::operator()(walk_directory* directory) const {
  descriptor_cache& cache = *directory->cache;
  const walk_place* const place = directory->place.get();
  const walk_place_ref& parent = place->parent;
  const int fd = cache.find(place);
  if (fd >= 0 && parent != nullptr && cache.find(parent.get()) < 0) {
    // One step up is cheaper than down again from the root, if it still leads to the parent.
    file_identity found;
    const int up = open_directory_at(cache, place, fd, "..", true, &parent->identity, found);
    if (up >= 0) {
      cache.keep(parent, up);
    }
  }
  cache.close_kept(place);
  delete directory;
}

walk_directory_handle open_walk_root(const std::string& path, bool follow_links) {
  auto cache = std::make_shared<descriptor_cache>(walk_directories_open);
  file_identity found;
  const int fd = open_directory_at(*cache, nullptr, AT_FDCWD, path.c_str(), true, nullptr, found);
  if (fd < 0) {
    return nullptr;
  }
  return entered(new_place(nullptr, path, found, follow_links), std::move(cache), fd);
}

walk_directory_handle open_walk_subdirectory(walk_directory& parent, const directory_entry& entry) {
  descriptor_cache& cache = *parent.cache;
  const int at = descriptor_of(cache, parent.place);
  if (at < 0) {
    return nullptr;
  }
  const bool follow = parent.place->follow_links;
  file_identity found;
  const int fd = open_directory_at(cache, parent.place.get(), at, entry.name.c_str(), follow,
                                   &entry.identity, found);
  if (fd < 0) {
    return nullptr;
  }
  return entered(new_place(parent.place, entry.name, found, follow), parent.cache, fd);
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
  if (!look_at(dir_fd, entry->d_name, follow_links, listed.kind, listed.identity)) {
    // Gone since the listing: it fails at opening.
    end_if_out_of_resources(errno);
  }
  return listed;
}

}  // namespace

bool read_walk_directory(walk_directory& directory, std::vector<directory_entry>& entries,
                         const std::function<void()>& listed) {
  descriptor_cache& cache = *directory.cache;
  const walk_place* const place = directory.place.get();
  const int fd = descriptor_of(cache, directory.place);
  if (fd < 0) {
    return false;
  }
  // The listing reads through a descriptor of its own, which the stream takes and closes.
  const int listing = new_descriptor(cache, place, [fd] { return fcntl(fd, F_DUPFD_CLOEXEC, 0); });
  if (listing < 0) {
    return false;
  }
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    const int error = errno;
    close(listing);
    end_if_out_of_resources(error);
    return false;
  }
  const bool follow_links = place->follow_links;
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

// A dangling link is there, and fails at opening as dravik's do.
entry_kind look_up(const std::string& path) {
  entry_kind kind = entry_kind::missing;
  file_identity identity;
  return look_at(AT_FDCWD, path.c_str(), true, kind, identity) ? kind : entry_kind::missing;
}

bool look_at_entry(const std::string& path, bool follow_links, entry_kind& kind,
                   file_identity& identity) {
  if (!look_at(AT_FDCWD, path.c_str(), follow_links, kind, identity)) {
    const int error = errno;
    end_if_out_of_resources(error);
    kind = entry_kind::missing;
    return error == ENOENT || error == ENOTDIR;
  }
  return true;
}

// The workers' side. Each worker keeps the descriptors of the few directories whose files it
// opened last: on Linux they are in the worker's own table of open files, which no other thread
// sees. A directory not kept is opened from the nearest one kept, as the walk's are.
namespace {

// A worker's, from start_worker to stop_worker; null on every other thread. A plain pointer: a
// thread-local object with a destructor has the C library record that destructor at the thread's
// first use of it, and a record that cannot be allocated ends the process there and then.
thread_local descriptor_cache* worker_cache = nullptr;

walked_open open_kept(descriptor_cache& cache, const walk_place_ref& directory, const char* name,
                      const std::string& path, raw_input& file, file_identity& identity) {
  const bool follow = directory == nullptr || directory->follow_links;
  int at = AT_FDCWD;
  const char* target = path.c_str();
  if (directory != nullptr) {
    at = descriptor_of(cache, directory);
    if (at < 0) {
      return walked_open::cannot_open;
    }
    target = name;
  }
  // Not blocking, so that a FIFO swapped in opens at once, to be passed over; never taken for
  // the controlling terminal.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
  const int fd =
      new_descriptor(cache, directory.get(), [&] { return open_to_read_at(at, target, flags); });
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
  if (worker_cache != nullptr) {
    return open_kept(*worker_cache, directory, name, path, file, identity);
  }
  // A thread that is no worker keeps nothing for its next file.
  descriptor_cache own(worker_directories_kept);
  return open_kept(own, directory, name, path, file, identity);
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
  worker_cache = new (std::nothrow) descriptor_cache(worker_directories_kept);
  if (worker_cache == nullptr) {
    report_out_of_memory();
  }
#ifndef DRAVIK_ONE_FILE_TABLE
  // An optimisation only: where the system cannot do it (Linux before 5.9, or a filter of system
  // calls), the thread keeps the shared table and works all the same.
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_UNSHARE);
#endif
}

void stop_worker() {
  delete worker_cache;
  worker_cache = nullptr;
}

// The standard streams, the walk's directories and the one it lists, and a few to spare for a
// check file or the output; each worker beside them keeps its directories and its files.
unsigned files_open_per_worker(unsigned workers, unsigned wanted) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return wanted;
  }
  const rlim_t beside_workers = 3 + walk_directories_open + 1 + 4;
  if (limit.rlim_cur <= beside_workers) {
    return 1;
  }
  const rlim_t each = (limit.rlim_cur - beside_workers) / std::max(workers, 1U);
  if (each <= worker_directories_kept + 1) {
    return 1;
  }
  return static_cast<unsigned>(std::min<rlim_t>(each - worker_directories_kept, wanted));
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
