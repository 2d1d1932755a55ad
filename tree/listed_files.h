// The files of a large directory that the walk hands on as its listing finds them, before its
// order reaches them (walk_events::on_listed), as listed_runs gathers them and the two jobs that
// may digest each of them share them.
#ifndef DRAVIK_LISTED_FILES_H
#define DRAVIK_LISTED_FILES_H

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "file_note.h"
#include "record_path.h"
#include "walk_platform.h"

struct listed_files;

// A file of a large directory, handed over as the listing found it, before the walk's order reaches
// it. It is digested by whichever job takes it first: that of its run of the listing
// (`digest_listed`), or the one that reports it in the walk's order (`report_listed`).
struct listed_file {
  const listed_files* run = nullptr;
  std::string path;
  std::size_t name_at = 0;
  std::atomic<bool> taken{false};
  // Filled in by the job that took it; read by the writer, once both jobs are done.
  path_record recorded{};
  // Taken only when the run writes notes.
  std::optional<file_stamp> stamp{};
};

// Files of one directory in the order its listing found them.
struct listed_files {
  static constexpr std::size_t most = 64;
  platform::walk_place_ref directory;
  std::array<listed_file, most> files;
  std::size_t count = 0;
};

#endif
