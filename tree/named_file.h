// What generate mode makes of a name read from a list (--files-from): the name is taken as a PATH
// that names a file is, by the walk's rules for a root.
#ifndef DRAVIK_NAMED_FILE_H
#define DRAVIK_NAMED_FILE_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "record_path.h"

struct named_record {
  // False for a name that names no file to record: it is gone, it is a directory (never walked:
  // the list names files), or it holds a NUL byte, which no name on disk holds. Reported as a PATH
  // that names nothing is, with "Can't open" and no line.
  bool names_file = true;
  path_record recorded;
};

// On a worker. A name that no check line can hold is refused first, whether or not its file is
// there; a link is followed; a FIFO, socket or device is passed over in silence and never opened;
// a regular file is opened and digested, and the files of `never_recorded` get no line.
named_record record_named_file(const std::string& name,
                               const std::vector<platform::file_identity>& never_recorded,
                               std::atomic<std::uint64_t>* bytes_read);

// Whether the name would give a line, as record_named_file finds it now: what one run over a
// whole list counts as found.
bool names_recordable_file(const std::string& name);

#endif
