#include "run_dravik.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "hex_text.h"
#include "veltrane/veltrane.h"

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

const std::string closed_stdout = "(closed)";

scratch_dir::scratch_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dravik_XXXXXX";
  check(mkdtemp(templ.data()) != nullptr, "mkdtemp");
  root_ = templ;
  // Open to all, so that a run as an unprivileged user can work in it.
  check(chmod(root_.c_str(), 0755) == 0, "chmod scratch");
  check(mkdir(work().c_str(), 0755) == 0, "mkdir work");
}

scratch_dir::~scratch_dir() {
  for (const std::string& path : locked_) chmod(path.c_str(), 0755);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void scratch_dir::write_file(const std::string& relative, const std::string& content) const {
  std::ofstream out(work() + "/" + relative, std::ios::binary);
  out << content;
  check(static_cast<bool>(out), "write " + relative);
}

void scratch_dir::make_dir(const std::string& relative) const {
  check(mkdir((work() + "/" + relative).c_str(), 0755) == 0, "mkdir " + relative);
}

void scratch_dir::make_link(const std::string& relative, const std::string& target) const {
  check(symlink(target.c_str(), (work() + "/" + relative).c_str()) == 0, "symlink " + relative);
}

void scratch_dir::make_fifo(const std::string& relative) const {
  check(mkfifo((work() + "/" + relative).c_str(), 0644) == 0, "mkfifo " + relative);
}

void scratch_dir::make_locked_dir(const std::string& relative) const {
  const std::string path = work() + "/" + relative;
  check(mkdir(path.c_str(), 0) == 0, "mkdir " + relative);
  locked_.push_back(path);
}

std::string scratch_dir::read_file(const std::string& relative) const {
  std::ifstream in(relative.empty() || relative[0] != '/' ? work() + "/" + relative : relative,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

run_result run_dravik(const scratch_dir& dir, const std::vector<std::string>& args,
                      const std::string& stdout_path, bool unprivileged) {
  const bool captured = stdout_path.empty() || stdout_path == closed_stdout;
  const std::string out_path = captured ? dir.path() + "/stdout" : stdout_path;
  const std::string err_path = dir.path() + "/stderr";
  const std::string binary = dravik_path();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.work().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    if (stdout_path == closed_stdout) close(1);
    const uid_t nobody = 65534;
    if (unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
      _exit(127);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  check(waitpid(pid, &status, 0) == pid, "waitpid");
  run_result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (stdout_path.empty()) result.out = dir.read_file(out_path);
  result.err = dir.read_file(err_path);
  return result;
}

std::string dravik_path() {
  char resolved[PATH_MAX];
  check(realpath(DRAVIK_BINARY, resolved) != nullptr, "realpath " DRAVIK_BINARY);
  return resolved;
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
  std::uint8_t value[32];
  engine.finish(value, 32);
  return to_hex(value, sizeof value);
}
