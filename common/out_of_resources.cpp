#include "out_of_resources.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "exit_status.h"
#include "output.h"

namespace {

// A resource that ran out ends the run. Threads that run out together: the first one reports and
// ends the process, the others wait for that end.
[[noreturn]] void end_for_lack_of(const char* message) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  flush_output();
  std::fputs(message, stderr);
  // Without the destructors of static objects, which other threads may still be using; the
  // streams are flushed above (standard error is unbuffered).
  std::_Exit(exit_out_of_memory);
}

}  // namespace

void report_out_of_memory() {
  end_for_lack_of("Out of memory!");
}

void report_out_of_descriptors() {
  end_for_lack_of("Too many open files!");
}
