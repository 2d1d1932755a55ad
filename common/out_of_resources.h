// The end of the run when memory or descriptors run out, for every layer: such a failure is
// never what a file is, and no result after it could be trusted.
#ifndef DRAVIK_OUT_OF_RESOURCES_H
#define DRAVIK_OUT_OF_RESOURCES_H

// Ends the process with status 4, after the streams are flushed. It allocates nothing, so that it
// can be the handler of every failed allocation.
[[noreturn]] void report_out_of_memory();

// "Too many open files!" and the end of the process with status 4, as for memory: the process
// has no descriptor left for a file or a directory that is there.
[[noreturn]] void report_out_of_descriptors();

#endif
