#ifndef DRAVIK_OPEN_INPUT_H
#define DRAVIK_OPEN_INPUT_H

#include <string>

#include "platform.h"

// Opens a file for reading its bytes unchanged, straight from the system, for the files that are
// digested and the check files alike. A directory, or a path longer than the platform takes,
// counts as a file that cannot be opened: false, and nothing written.
bool open_input(const std::string& path, platform::raw_input& file);

#endif
