#ifndef DRAVIK_EXIT_STATUS_H
#define DRAVIK_EXIT_STATUS_H

enum exit_status : int {
  exit_ok = 0,
  exit_usage = 1,
  // The run reached its end, but something could not be read, written or verified.
  exit_trouble = 2,
  exit_out_of_memory = 4,
};

#endif
