/*
 * Passes the command line to run_tree and returns its status.
 */
#include "tree_run.h"

int main(int argc, char** argv) {
  return run_tree(argc, argv);
}
