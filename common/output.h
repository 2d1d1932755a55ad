// The output unit of both commands: standard output held and written in whole lines, standard
// error written at once, and a status line on the terminal that anything else written erases
// first.
#ifndef DRAVIK_OUTPUT_H
#define DRAVIK_OUTPUT_H

#include <cstddef>
#include <string>

#include "run_tally.h"

// Sets up the standard streams: called once, before anything is written.
void set_up_output();

// `text` is whole lines: held, and written out in blocks that end at a line's end.
void write_out(const std::string& text);
// At once, in one write.
void write_err(const std::string& text);

// Writes out the lines held for standard output.
void flush_output();

// Flushes and closes standard output. When it, or any write to it before, failed: "Can't write to
// standard output", counted in `tally`, since a full disk or a closed output must not pass as
// success.
void close_standard_output(run_tally& tally);

// Draws `line`, which takes `width` columns, over the status line on standard error. It stays
// until anything else is written to the terminal, which erases it first.
void draw_status_line(const std::string& line, std::size_t width);
void erase_status_line();

#endif
