/*
 * Prints the usage text with the program name in its syntax line, then leaves through std::exit,
 * which flushes the buffered text; control never returns, so callers need no path after the call.
 */
#include "usage.h"

#include <cstdio>
#include <cstdlib>

#include "exit_status.h"

void print_usage(const std::string& program_name) {
  std::printf(
      "\n"
      "syntax:\n"
      "%s [-c|-h][-q] file name[s]\n"
      "    -c = check files against previous check values\n"
      "    -g = generate Veltrane II check values (default)\n"
      "    -h = display this help\n"
      "For example,\n"
      "dravik test.txt > check.txt\n"
      "generates check value for test.txt in check.txt, and\n"
      "dravik -c check.txt\n"
      "checks test.txt against the check value in check.txt\n"
      "Written by the dravik authors.\n"
      "Released under the MIT License.\n",
      program_name.c_str());
  std::exit(exit_usage);
}
