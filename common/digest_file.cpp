#include "digest_file.h"

#include <cstdio>
#include <memory>
#include <new>

#include "open_input.h"
#include "report.h"
#include "veltrane/veltrane.h"

namespace {

// Feeds the whole file to the engine; false when a read fails before the end of the file.
bool absorb_file(std::FILE* file, veltrane& engine, std::atomic<std::uint64_t>* bytes_read) {
  unsigned char block[read_block_size];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, file);
    engine.absorb(block, got);
    if (bytes_read != nullptr) {
      bytes_read->fetch_add(got, std::memory_order_relaxed);
    }
    if (got < sizeof block) {
      return !std::ferror(file);
    }
  }
}

}  // namespace

file_digest digest_file(const std::string& path, std::atomic<std::uint64_t>* bytes_read) {
  file_digest result;
  std::FILE* file = open_input(path);
  if (file == nullptr) {
    return result;
  }

  std::unique_ptr<veltrane> engine(new (std::nothrow) veltrane());
  if (!engine) {
    std::fclose(file);
    report_out_of_memory();
  }
  if (absorb_file(file, *engine, bytes_read)) {
    engine->finish(result.value.data(), digest_size);
    result.outcome = read_outcome::read;
  } else {
    result.outcome = read_outcome::cannot_read;
  }
  std::fclose(file);
  return result;
}
