#ifndef DRAVIK_USAGE_H
#define DRAVIK_USAGE_H

#include <string>

// Writes the usage text to standard output and ends the process with status 1.
[[noreturn]] void print_usage(const std::string& program_name);

#endif
