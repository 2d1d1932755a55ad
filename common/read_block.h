// Files are read in blocks of this size, both those that are digested and check files.
#ifndef DRAVIK_READ_BLOCK_H
#define DRAVIK_READ_BLOCK_H

#include <cstddef>

constexpr std::size_t read_block_size = 16384;

#endif
