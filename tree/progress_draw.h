// The drawing of the progress line, from what progress_line measures.
#ifndef DRAVIK_PROGRESS_DRAW_H
#define DRAVIK_PROGRESS_DRAW_H

#include <cstdint>
#include <string>

// The progress line on standard error: files and bytes so far, the rate (bytes a second), in
// check mode how much of the check files is done (`percent`, when known), and the file read for
// long, if any, shortened so that the line fits the terminal. It is erased before anything else
// is written to the terminal, and stays away until drawn again.
struct progress_state {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  double rate = 0;
  // -1 when unknown.
  int percent = -1;
  std::string slow_path;
};
void report_progress(const progress_state& state);
void erase_progress();

#endif
