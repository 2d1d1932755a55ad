#ifndef DRAVIK_OPEN_INPUT_H
#define DRAVIK_OPEN_INPUT_H

#include <cstdio>
#include <string>

// Opens a file for reading its bytes unchanged, unbuffered (callers read whole blocks into their
// own buffers). A directory counts as a file that cannot be opened. Null on failure; writes
// nothing.
std::FILE* open_input(const std::string& path);

#endif
