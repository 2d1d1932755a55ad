/*
 * Gives a test a private directory tree, runs a built program inside it and hands back its output,
 * error text and exit status. The captured streams are files in the scratch root, while the tree
 * under test sits one level down in work(), so a program that searches its working directory does
 * not meet its own output. Both dravik runners go through run_program, which leaves starting the
 * process to the platform layer and reads the files back once it has ended.
 */
#include "run_dravik.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "hex_text.h"
#include "run_process.h"
#include "veltrane/veltrane.h"

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty or missing file inserts nothing, which only sets failbit on `text`; str() still gives
  // the empty string.
  text << in.rdbuf();
  return text.str();
}

// Recognized by its value, so it must differ from every path that a test passes.
const std::string closed_stdout = "(closed)";

scratch_dir::scratch_dir() : root_(make_scratch_root()) {
  make_directory(work());
}

scratch_dir::~scratch_dir() {
  // Must come before the removal, which has to list a directory to empty it and leaves behind what
  // it cannot remove.
  for (const std::string& path : locked_) unlock_directory(path);
  remove_scratch_root(root_);
}

void scratch_dir::write_file(const std::string& relative, const std::string& content) const {
  std::ofstream out(work() + "/" + relative, std::ios::binary);
  out << content;
  // A failed open also leaves the stream false, so a missing parent directory throws here.
  check(static_cast<bool>(out), "write " + relative);
}

void scratch_dir::make_dir(const std::string& relative) const {
  make_directory(work() + "/" + relative);
}

void scratch_dir::make_link(const std::string& relative, const std::string& target) const {
  make_symbolic_link(work() + "/" + relative, target);
}

void scratch_dir::make_fifo(const std::string& relative) const {
  ::make_fifo(work() + "/" + relative);
}

void scratch_dir::make_locked_dir(const std::string& relative) const {
  const std::string path = work() + "/" + relative;
  make_locked_directory(path);
  locked_.push_back(path);
}

std::string scratch_dir::read_file(const std::string& relative) const {
  return read_whole_file(relative.empty() || relative[0] != '/' ? work() + "/" + relative
                                                                : relative);
}

run_result run_dravik(const scratch_dir& dir, const std::vector<std::string>& args,
                      const std::string& stdout_path, bool unprivileged) {
  return run_program(dravik_path(), dir, args, stdout_path, unprivileged);
}

run_result run_dravik_tree(const scratch_dir& dir, const std::vector<std::string>& args,
                           const std::string& stdout_path, bool unprivileged) {
  return run_program(dravik_tree_path(), dir, args, stdout_path, unprivileged);
}

run_result run_program(const std::string& program, const scratch_dir& dir,
                       const std::vector<std::string>& args, const std::string& stdout_path,
                       bool unprivileged) {
  // With "" the output goes to the root's "stdout" file and is read back. With "/dev/full" it goes
  // there and result.out stays empty. With closed_stdout the "stdout" path is still filled in, but
  // close_out is set and result.out stays empty too.
  const bool captured = stdout_path.empty() || stdout_path == closed_stdout;
  process_options options;
  options.out_path = captured ? dir.path() + "/stdout" : stdout_path;
  options.err_path = dir.path() + "/stderr";
  options.close_out = stdout_path == closed_stdout;
  options.unprivileged = unprivileged;
  run_result result;
  result.status = run_process(program, args, dir.work(), options);
  if (stdout_path.empty()) result.out = from_text_stream(read_whole_file(options.out_path));
  result.err = from_text_stream(read_whole_file(options.err_path));
  return result;
}

std::string dravik_path() {
  return absolute_path(DRAVIK_BINARY);
}

std::string dravik_tree_path() {
  return absolute_path(DRAVIK_TREE_BINARY);
}

std::string usage_text() {
  return "\nsyntax:\n" + dravik_path() +
         " [-c|-h][-q] file name[s]\n"
         "    -c = check files against previous check values\n"
         "    -g = generate Veltrane II check values (default)\n"
         "    -h = display this help\n"
         "For example,\n"
         "dravik test.txt > check.txt\n"
         "generates check value for test.txt in check.txt, and\n"
         "dravik -c check.txt\n"
         "checks test.txt against the check value in check.txt\n"
         "Written by the dravik authors.\n"
         "Released under the MIT License.\n";
}

std::string hex_digest(const std::string& content) {
  // Byte by byte, so that a fault in the block loop that dravik uses cannot hide in the
  // expectation.
  veltrane engine;
  for (const char c : content) engine.step(static_cast<std::uint8_t>(c));
  // The 32 bytes become 64 hex digits.
  std::uint8_t value[32];
  engine.finish(value, 32);
  return to_hex(value, sizeof value);
}

bool shell_starts(const scratch_dir& dir) {
  return run_program("/bin/sh", dir, {"-c", "exit 0"}).status == 0;
}
