#!/usr/bin/env bash
# dravik-tree's threads under ThreadSanitizer: the programs and the tests that start dravik-tree or
# run its work queue in-process, built with -fsanitize=thread (the resource test, which replaces
# operator new as the sanitizer does, is left out), then those tests. A report aborts the process that
# meets it, so the test fails; dravik-tree's own reports land in the standard error that the tests
# compare. Address randomisation is off for the run: older runtimes cannot map their shadow memory
# beside a kernel's widest randomisation.
set -euo pipefail
cd "$(dirname "$0")/.."
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDRAVIK_SANITIZE_THREAD=ON -DDRAVIK_REQUIRE_TESTS=ON >/dev/null
cmake --build build-tsan -j8 --target dravik dravik-tree tree_test tree_audit_test tree_live_test \
  tree_gone_test tree_select_test tree_progress_test tree_shard_test tree_threads_test tree_update_test \
  tree_listed_test tree_check_test tree_files_from_test tree_stamps_test tree_note_test \
  tree_failures_test tree_access_time_test tree_lanes_test e2e_test fault_test \
  ordered_work_test whole_lines_test replace_file_test
setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j8 \
  -R 'tree|ordered_work|files_in_lanes|replace_file_update|excluded|exclude_|one_file_system|rate_meter|^(audit|descriptors|handing_on|live|resources|roots)[./]'
