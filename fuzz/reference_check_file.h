// A plain, independent reading of a check file, for the fuzz targets to hold the tool's reader
// and parser against: the whole text first, then the cuts, then the fields, without buffers.
#ifndef DRAVIK_FUZZ_REFERENCE_CHECK_FILE_H
#define DRAVIK_FUZZ_REFERENCE_CHECK_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "digest.h"

// The pieces that reading `bytes` as a check file delivers, in order.
std::vector<std::string> reference_pieces(const std::uint8_t* bytes, std::size_t size);

struct reference_entry {
  digest expected;
  std::string path;
};

// The check line that `piece` holds, if it is one.
std::optional<reference_entry> reference_parse(const std::string& piece);

// The digest of `content`, fed to the engine one byte at a time.
digest reference_digest(const std::string& content);

#endif
