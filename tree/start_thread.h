// A thread of dravik-tree's, started or the run ended: a thread that cannot be started is a
// resource that ran out, like memory, whenever it is started.
#ifndef DRAVIK_START_THREAD_H
#define DRAVIK_START_THREAD_H

#include <system_error>
#include <thread>
#include <utility>

#include "out_of_resources.h"

template <typename body>
std::thread start_thread(body&& run) {
  try {
    return std::thread(std::forward<body>(run));
  } catch (const std::system_error&) {
    report_out_of_memory();
  }
}

#endif
