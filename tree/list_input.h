// What dravik-tree needs of the platform to read a list of names, or a part of a check file: the
// standard input as a file, its size, and a move to a byte of the file. One implementation file
// per platform.
#ifndef DRAVIK_LIST_INPUT_H
#define DRAVIK_LIST_INPUT_H

#include <cstdint>

#include "platform.h"

namespace platform {

// Standard input, to be read as bytes unchanged; never closed.
raw_input standard_input();

// The size of an opened file; false unless it is a regular file, the only kind whose bytes can be
// shared out by ranges.
bool regular_input_size(raw_input file, std::uint64_t& size);

// The next read of `file` begins at byte `offset` from its start; false where the file cannot be
// moved in (a pipe).
bool seek_raw_input(raw_input file, std::uint64_t offset);

}  // namespace platform

#endif
