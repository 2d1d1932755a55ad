#ifndef DRAVIK_DIGEST_FILE_H
#define DRAVIK_DIGEST_FILE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "digest.h"
#include "outcome.h"
#include "platform.h"
#include "read_block.h"
#include "veltrane/veltrane.h"

struct file_digest {
  // All zeros unless the file was read to its end: never the digest of a part.
  digest value{};
  read_outcome outcome = read_outcome::cannot_open;
};

// An engine on cache lines of its own. Blocks of the heap lie side by side whichever thread asks
// for them, and two workers' engines on one line would take it from each other at every byte:
// under Wine six workers over six large files took nearly three times as long as six processes.
struct alignas(64) engine_block {
  veltrane engine;
};

// The digest of the file's bytes; a directory counts as a file that cannot be opened. Writes
// nothing. An engine that cannot be allocated ends the process with status 4. Every block read is
// added to `bytes_read`, when given, as it is read, so that progress can be shown from another
// thread.
file_digest digest_file(const std::string& path, std::atomic<std::uint64_t>* bytes_read = nullptr);

// The same for a file already opened, which it closes.
file_digest digest_open_file(platform::raw_input file,
                             std::atomic<std::uint64_t>* bytes_read = nullptr);
// The same, leaving the file open: its state after the reading may be looked at.
file_digest digest_opened_file(platform::raw_input file,
                               std::atomic<std::uint64_t>* bytes_read = nullptr);

#endif
