// Throughput of digest_file on a file held in the page cache: the engine's speed less what
// opening, reading and allocating cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "digest_file.h"

namespace {

constexpr std::size_t file_size = 64u << 20;

// Writes the file once and reads it back, so that every timed run finds it cached.
std::string cached_file() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "dravik_bench_64MiB.bin";
  std::mt19937 rng(64);
  std::vector<std::uint8_t> data(file_size);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
  std::FILE* out = std::fopen(path.string().c_str(), "wb");
  if (out == nullptr || std::fwrite(data.data(), 1, data.size(), out) != data.size()) {
    std::perror("bench file");
    std::exit(1);
  }
  std::fclose(out);
  std::FILE* in = std::fopen(path.string().c_str(), "rb");
  while (std::fread(data.data(), 1, data.size(), in) == data.size()) {
  }
  std::fclose(in);
  return path.string();
}

void digest_cached_file(benchmark::State& state) {
  const std::string path = cached_file();
  for (auto _ : state) {
    file_digest d = digest_file(path);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
  std::filesystem::remove(path);
}
BENCHMARK(digest_cached_file)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
