/*
 * Reads a file block by block through an engine on the heap and returns the digest with the read
 * outcome. digest_file opens the path and passes the handle to digest_open_file, which closes it
 * after digest_read_file has done the reading. The engine is finished only after a complete read.
 */
#include "digest_file.h"

#include <memory>
#include <new>

#include "open_input.h"
#include "out_of_resources.h"
#include "platform.h"

namespace {

// Feeds the whole file to the engine; false when a read fails before the end of the file.
bool absorb_file(platform::raw_input file, veltrane& engine,
                 std::atomic<std::uint64_t>* bytes_read) {
  unsigned char block[read_block_size];
  for (;;) {
    const std::ptrdiff_t got = platform::read_raw_input(file, block, sizeof block);
    // Zero means the end of the file, a negative count a failed read; a short block is absorbed
    // and reading goes on.
    if (got <= 0) {
      return got == 0;
    }
    engine.absorb(block, static_cast<std::size_t>(got));
    if (bytes_read != nullptr) {
      bytes_read->fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    }
  }
}

}  // namespace

file_digest digest_file(const std::string& path, std::atomic<std::uint64_t>* bytes_read) {
  platform::raw_input file;
  if (!open_input(path, file)) {
    return file_digest{};
  }
  return digest_open_file(file, bytes_read);
}

file_digest digest_read_file(platform::raw_input file, std::atomic<std::uint64_t>* bytes_read) {
  file_digest result;
  std::unique_ptr<engine_block> engine(new (std::nothrow) engine_block());
  if (!engine) {
    // Closed here because the report ends the process, so the close in digest_open_file is never
    // reached.
    platform::close_raw_input(file);
    report_out_of_memory();
  }
  if (absorb_file(file, engine->engine, bytes_read)) {
    engine->engine.finish(result.value.data(), digest_size);
    result.outcome = read_outcome::read;
  } else {
    result.outcome = read_outcome::cannot_read;
  }
  return result;
}

file_digest digest_open_file(platform::raw_input file, std::atomic<std::uint64_t>* bytes_read) {
  const file_digest result = digest_read_file(file, bytes_read);
  platform::close_raw_input(file);
  return result;
}
