// What became of each thing a run handles. Every result is reported and counted from these alone.
#ifndef DRAVIK_OUTCOME_H
#define DRAVIK_OUTCOME_H

// Reading a file that is digested, or a check file.
enum class read_outcome {
  read,
  // Missing, not permitted, or a directory.
  cannot_open,
  // A read failed partway: the digest of a part is never taken for the file's.
  cannot_read,
};

// One path in generate mode.
enum class path_outcome {
  recorded,
  // Both still get a check line, with the all-zero digest.
  cannot_open,
  cannot_read,
  // Not recorded: the line would read back as another path, or as a second, forged check line.
  name_has_line_break,
  // Not recorded: the byte would end the check file there, hiding every later line.
  name_has_end_of_file,
  // Not recorded: the line would be read back in two pieces, its tail as a line of its own.
  name_too_long,
  // dravik-tree: a file listed in a walk that was no longer a regular file when it was opened (a
  // FIFO or a device swapped in): passed over as the walk passes over those, in silence.
  not_regular,
  // dravik-tree: the same, swapped for a link, which the walk does not follow.
  link_not_followed,
};

// One check line in check mode.
enum class line_outcome {
  ok,
  failed,
  // The named file could not be opened or read; it is reported as failed as well.
  cannot_open,
  cannot_read,
};

// A file that could not be read, in the terms of a path's or a check line's outcome.
template <typename outcome>
constexpr outcome read_failure(read_outcome read) {
  return read == read_outcome::cannot_open ? outcome::cannot_open : outcome::cannot_read;
}

#endif
