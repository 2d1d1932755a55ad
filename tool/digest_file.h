#ifndef DRAVIK_DIGEST_FILE_H
#define DRAVIK_DIGEST_FILE_H

#include <cstddef>
#include <string>

#include "digest.h"

constexpr std::size_t read_block_size = 16384;

struct file_digest {
  digest value{};
  // False when the file could not be opened or a read failed; the value is then all zeros.
  bool read_ok = false;
};

// The digest of the file's bytes. A file that cannot be opened (a directory included) gets
// "Can't open %s\n" on standard error, one whose reading fails partway "Can't read %s\n"; both
// give the all-zero digest, never the digest of a part. An engine that cannot be allocated ends
// the process with status 4.
file_digest digest_file(const std::string& path);

#endif
