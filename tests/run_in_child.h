// Runs a program's main function in-process, in a child process of its own (POSIX only), so that
// the seams a test binary links in (wraps of system calls) act on it. Its standard streams go to
// files, and it works in the scratch directory.
#ifndef DRAVIK_TESTS_RUN_IN_CHILD_H
#define DRAVIK_TESTS_RUN_IN_CHILD_H

#include <functional>
#include <string>
#include <vector>

#include "run_dravik.h"

// Runs `main_function` (run_tree or dravik's run) with `args` in a child process working in the
// scratch directory, after `arm` has set the seams there.
run_result run_in_child(const scratch_dir& scratch, int (*main_function)(int, char**),
                        std::vector<std::string> args, const std::function<void()>& arm);

// The same for dravik-tree; `args` come after the program's name.
run_result run_tree_in_child(const scratch_dir& scratch, const std::vector<std::string>& args,
                             const std::function<void()>& arm);

#endif
