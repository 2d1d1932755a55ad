// The walk through a tree on Windows. Directories are listed and files opened by their paths in
// the long form, however deep the tree; the paths printed are the walk's own. A file is opened
// as it is now and checked: a link is opened as itself unless links are followed, and anything
// but a regular file on disk is passed over.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "walk_platform.h"
#include "win32_files.h"

namespace platform {

struct walk_place {
  bool follow_links = false;
  // The directory's path in its long form.
  std::wstring path;
  // What the directory is: known for a root, and wherever links are followed.
  file_identity identity;
  // The serial number of the directory's volume. Without links followed, every directory and
  // file below a root lies on the root's volume: asking for it costs more than opening the file.
  std::uint64_t volume = 0;
};

struct walk_directory {
  walk_place_ref place;
};

void walk_directory_closer::operator()(walk_directory* directory) const {
  delete directory;
}

namespace {

// Only symbolic links, junctions and mount points count as links: other reparse points
// (deduplicated or cloud files, say) are the files they seem.
bool is_link_tag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

entry_kind kind_of(const WIN32_FIND_DATAW& entry, bool follow_links) {
  const bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                    is_link_tag(entry.dwReserved0);
  if (link && !follow_links) {
    return entry_kind::link;
  }
  return directory ? entry_kind::directory : entry_kind::regular;
}

// The long form of `name` in the directory whose long form is `directory`, which ends in a
// separator where it is the root of a volume.
std::wstring path_below(const std::wstring& directory, const std::wstring& name) {
  return directory.back() == L'\\' ? directory + name : directory + L'\\' + name;
}

walk_directory_handle walk_directory_at(std::wstring path, bool follow_links,
                                        const walk_place* parent) {
  auto place = std::make_shared<walk_place>();
  place->follow_links = follow_links;
  if (parent == nullptr || follow_links) {
    place->identity = identity_at(path);
    place->volume = place->identity.volume;
  } else {
    place->volume = parent->volume;
  }
  place->path = std::move(path);
  walk_directory_handle directory(new walk_directory);
  directory->place = std::move(place);
  return directory;
}

// The reparse tag of an opened file, 0 when it is no reparse point.
DWORD reparse_tag(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return 0;
  }
  return tag.ReparseTag;
}

HANDLE open_for_reading(const std::wstring& path, DWORD flags) {
  return CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr);
}

// The identity of an opened file that lies on the volume `volume`: its index alone is asked for.
file_identity identity_on(HANDLE handle, std::uint64_t volume) {
  IO_STATUS_BLOCK status;
  FILE_INTERNAL_INFORMATION internal;
  file_identity id;
  if (NT_SUCCESS(NtQueryInformationFile(handle, &status, &internal, sizeof internal,
                                        FileInternalInformation))) {
    id.volume = volume;
    id.index = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
    id.known = true;
  }
  return id;
}

}  // namespace

walk_directory_handle open_walk_root(const std::string& path, bool follow_links) {
  if (look_up(path) != entry_kind::directory) {
    return nullptr;
  }
  std::wstring system = long_form(path);
  return system.empty() ? nullptr : walk_directory_at(std::move(system), follow_links, nullptr);
}

walk_directory_handle open_walk_subdirectory(walk_directory& parent, const directory_entry& entry) {
  const walk_place& place = *parent.place;
  return walk_directory_at(path_below(place.path, widen(entry.name)), place.follow_links, &place);
}

file_identity directory_identity(const walk_directory& directory) {
  return directory.place->identity;
}

walk_place_ref directory_place(const walk_directory& directory) {
  return directory.place;
}

bool read_walk_directory(walk_directory& directory, std::vector<directory_entry>& entries,
                         const std::function<void()>& listed) {
  WIN32_FIND_DATAW entry;
  const HANDLE search =
      FindFirstFileExW(path_below(directory.place->path, L"*").c_str(), FindExInfoBasic, &entry,
                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    end_if_out_of_resources(error);
    // The root of a drive has no "." to find.
    return error == ERROR_FILE_NOT_FOUND;
  }
  const bool follow_links = directory.place->follow_links;
  do {
    const std::string name = narrow(entry.cFileName);
    if (name != "." && name != "..") {
      entries.push_back({name, kind_of(entry, follow_links), {}});
      if (listed) {
        listed();
      }
    }
  } while (FindNextFileW(search, &entry));
  const DWORD error = GetLastError();
  FindClose(search);
  end_if_out_of_resources(error);
  return error == ERROR_NO_MORE_FILES;
}

// Opened by its path as it is now, with backup semantics so that a directory swapped in opens
// too and is told apart; a link is opened as itself unless the walk follows links.
walked_open open_walked_file(const walk_place_ref& directory, const char* name,
                             const std::string& path, raw_input& file, file_identity& identity) {
  const bool follow = directory == nullptr || directory->follow_links;
  const std::wstring system =
      directory == nullptr ? system_path(path) : path_below(directory->path, widen(name));
  HANDLE handle = open_for_reading(
      system, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
  const DWORD tag = handle != INVALID_HANDLE_VALUE && !follow ? reparse_tag(handle) : 0;
  if (tag != 0) {
    CloseHandle(handle);
    if (is_link_tag(tag)) {
      return walked_open::link;
    }
    // Another kind of reparse point is read through, as the file it seems.
    handle = open_for_reading(system, FILE_FLAG_BACKUP_SEMANTICS);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    end_if_out_of_resources(GetLastError());
    return walked_open::cannot_open;
  }
  FILE_BASIC_INFO basic;
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return walked_open::not_regular;
  }
  // A link followed may lead to another volume.
  identity = follow ? identity_of(handle) : identity_on(handle, directory->volume);
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  return walked_open::opened;
}

// Every thread of a process shares its handle table, and workers keep no handles between jobs.
void start_worker() {}
void stop_worker() {}

// Handles have no limit that a few files a worker would reach.
unsigned files_open_per_worker(unsigned, unsigned wanted) {
  return wanted;
}

unsigned processors_available() {
  return std::max(std::thread::hardware_concurrency(), 1U);
}

entry_kind look_up(const std::string& path) {
  const DWORD attributes = path.size() > max_path_length()
                               ? INVALID_FILE_ATTRIBUTES
                               : GetFileAttributesW(system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return entry_kind::missing;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::directory : entry_kind::regular;
}

bool look_at_entry(const std::string& path, bool follow_links, entry_kind& kind,
                   file_identity& identity) {
  // A search would take them for wildcards; no name holds them.
  if (path.find_first_of("*?") != std::string::npos) {
    kind = entry_kind::missing;
    return true;
  }
  WIN32_FIND_DATAW entry;
  const HANDLE found = FindFirstFileW(system_path(path).c_str(), &entry);
  if (found == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    end_if_out_of_resources(error);
    kind = entry_kind::missing;
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  FindClose(found);
  kind = kind_of(entry, follow_links);
  if (kind == entry_kind::directory) {
    identity = identity_at(long_form(path));
  }
  return true;
}

}  // namespace platform
