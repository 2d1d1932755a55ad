// The whole of check mode on files in a temporary directory: one check file's streams and tally
// held against a reference model built from the reference reading of the check file.
//
// Input: two length bytes n0 and n1, then the contents of the files "f0" (n0 bytes) and "f1" (n1
// bytes), then the check file "c". A directory "d" stands beside them. Check lines may name
// these, the check file itself, or anything else in the directory (missing); an input whose check
// file names a path with a "/" is passed over, so that the run never leaves the directory (a line
// naming /dev/zero would never end).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "handle_path.h"
#include "hex_text.h"
#include "reference_check_file.h"

namespace {

struct sandbox {
  std::string root;
  std::string out_path;
  std::string err_path;

  sandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dravik_fuzz_XXXXXX";
    fuzz_require(mkdtemp(templ.data()) != nullptr, "mkdtemp");
    root = templ;
    out_path = root + "/stdout";
    err_path = root + "/stderr";
    const std::string work = root + "/work";
    fuzz_require(mkdir(work.c_str(), 0755) == 0, "mkdir work");
    fuzz_require(mkdir((work + "/d").c_str(), 0755) == 0, "mkdir d");
    fuzz_require(chdir(work.c_str()) == 0, "chdir");
  }
  ~sandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  fuzz_require(static_cast<bool>(out), "write a file");
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string hex(const digest& value) {
  return to_hex(value.data(), value.size());
}

// Points a standard stream's descriptor at a file for the duration of one call.
class redirect {
 public:
  redirect(int fd, const std::string& path) : fd_(fd), saved_(dup(fd)) {
    const int target = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    fuzz_require(saved_ >= 0 && target >= 0 && dup2(target, fd) == fd, "redirect");
    close(target);
  }
  ~redirect() {
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

struct expectation {
  std::string out;
  std::string err;
  bool found = false;
  bool unreadable = false;
  bool check_failed = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static sandbox box;
  if (size < 2 || size - 2 < std::size_t{data[0]} + data[1]) return 0;
  const char* bytes = reinterpret_cast<const char*>(data) + 2;
  std::map<std::string, std::string> files;
  files["f0"].assign(bytes, data[0]);
  files["f1"].assign(bytes + data[0], data[1]);
  const std::size_t check_start = 2 + std::size_t{data[0]} + data[1];
  files["c"].assign(reinterpret_cast<const char*>(data) + check_start, size - check_start);

  expectation want;
  for (const std::string& piece : reference_pieces(data + check_start, size - check_start)) {
    const std::optional<reference_entry> entry = reference_parse(piece);
    if (!entry) continue;
    if (entry->path.find('/') != std::string::npos) return 0;
    want.found = true;
    const auto file = files.find(entry->path);
    const bool readable = file != files.end();
    const digest found = readable ? reference_digest(file->second) : digest{};
    if (readable && found == entry->expected) {
      want.out += "OK: " + entry->path + "\n";
      continue;
    }
    if (!readable) {
      want.unreadable = true;
      want.err += "Can't open " + entry->path + "\n";
    }
    want.check_failed = true;
    want.err += "FAILED: " + entry->path + "\n EXPECTED: " + hex(entry->expected) +
                "\n    FOUND: " + hex(found) + "\n";
  }

  for (const auto& [name, content] : files) write_file(name, content);
  run_tally tally;
  {
    std::fflush(stdout);
    redirect out(STDOUT_FILENO, box.out_path);
    redirect err(STDERR_FILENO, box.err_path);
    check_path("c", tally);
    std::fflush(stdout);
  }
  fuzz_require(tally.any_found == want.found, "found differs");
  fuzz_require(read_file(box.out_path) == want.out, "standard output differs");
  fuzz_require(read_file(box.err_path) == want.err, "standard error differs");
  fuzz_require((tally.unread > 0) == want.unreadable, "unreadable differs");
  fuzz_require((tally.failed_lines > 0) == want.check_failed, "check_failed differs");
  fuzz_require(!tally.output_failed, "output_failed set by a check file");
  return 0;
}
