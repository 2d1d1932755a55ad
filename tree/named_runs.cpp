#include "named_runs.h"

#include <utility>

#include "check_line.h"

namespace {

// A run shorter than this is looked up name by name: a listing is worth it for many names.
constexpr std::size_t least_listed_run = 16;
// Names held back at most, so that the workers get the first of a large directory at once.
constexpr std::size_t most_held = 1024;
// What the listings may cost: this many entries for each name they served, and these beside.
constexpr std::uint64_t entries_per_name = 8;
constexpr std::uint64_t entries_allowed = std::uint64_t{1} << 16;

// Where the name's last component begins: after its last separator, 0 where it has none (a name
// that begins with a drive designator and holds no separator is then found in no listing).
std::size_t directory_length(const std::string& name) {
  for (std::size_t at = name.size(); at > 0; --at) {
    if (platform::is_path_separator(name[at - 1])) {
      return at;
    }
  }
  return 0;
}

}  // namespace

void named_runs::add(std::string&& name) {
  const std::size_t length = directory_length(name);
  if (!run_.empty() && (length != directory_length_ || run_.size() == most_held ||
                        name.compare(0, length, run_.front(), 0, length) != 0)) {
    hand_over();
  }
  directory_length_ = length;
  run_.push_back(std::move(name));
}

void named_runs::hand_over() {
  const bool listed = run_.size() >= least_listed_run && list_directory();
  for (std::string& name : run_) {
    // A name that cannot be recorded, or that holds a NUL (which ends it for the system), is
    // looked up by itself and refused there.
    if (!listed || recordable(name) != path_outcome::recorded ||
        name.find('\0') != std::string::npos) {
      submit_(named_job{std::move(name)});
      continue;
    }
    const auto found = kinds_.find(name.substr(directory_length_));
    // Gone since, or not listed where the listing failed partway: looked up by its path.
    if (found == kinds_.end()) {
      submit_(named_job{std::move(name)});
      continue;
    }
    ++names_served_;
    switch (found->second) {
      case platform::entry_kind::regular: {
        walked_file where;
        where.directory = place_;
        where.name_at = directory_length_;
        submit_(record_job{std::move(name), std::move(where)});
        break;
      }
      case platform::entry_kind::directory:
        submit_(unopened_job{std::move(name)});
        break;
      // The listing follows links, as the look-up of a root does: it finds what they lead to.
      case platform::entry_kind::link:
        submit_(named_job{std::move(name)});
        break;
      // Passed over unopened, as the walk passes over them.
      case platform::entry_kind::special:
      case platform::entry_kind::missing:
        break;
    }
  }
  run_.clear();
}

bool named_runs::list_directory() {
  const std::string directory = run_.front().substr(0, directory_length_);
  if (tried_ && directory == listed_) {
    return listing_;
  }
  if (entries_listed_ > entries_allowed + entries_per_name * names_served_) {
    return false;
  }
  tried_ = true;
  listed_ = directory;
  place_ = nullptr;
  kinds_.clear();
  listing_ = false;
  // Links in the directory part are followed, as for any path; files below it are opened as the
  // names of a root are, a link followed.
  platform::walk_directory_handle handle =
      platform::open_walk_root(directory.empty() ? "." : directory, true);
  if (!handle) {
    return false;
  }
  std::vector<platform::directory_entry> entries;
  // Entries that a listing that failed partway did not reach are looked up by their names.
  platform::read_walk_directory(*handle, entries, nullptr);
  entries_listed_ += entries.size();
  kinds_.reserve(entries.size());
  for (platform::directory_entry& entry : entries) {
    kinds_.emplace(std::move(entry.name), entry.kind);
  }
  place_ = platform::directory_place(*handle);
  listing_ = true;
  return true;
}
