// Throughput of the engine's byte loop, next to the loop that bounds it from below.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "veltrane/veltrane.h"

namespace {

constexpr std::size_t block_size = 16384;

std::vector<std::uint8_t> random_block() {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> data(block_size);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

void step_per_byte(benchmark::State& state) {
  const std::vector<std::uint8_t> data = random_block();
  veltrane engine;
  for (auto _ : state) {
    std::uint8_t out = 0;
    for (std::uint8_t b : data) out ^= engine.step(b);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block_size));
}
BENCHMARK(step_per_byte);

void absorb_block(benchmark::State& state) {
  const std::vector<std::uint8_t> data = random_block();
  veltrane engine;
  for (auto _ : state) {
    engine.absorb(data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block_size));
}
BENCHMARK(absorb_block);

// The engine's longest chain from one output byte to the next: five table reads, each at a
// position that the one before it yields, and three one-cycle operations. The table and the
// added bytes come from memory the compiler cannot see through, so nothing folds away.
void dependent_reads_floor(benchmark::State& state) {
  const std::vector<std::uint8_t> data = random_block();
  std::uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
  benchmark::DoNotOptimize(table);
  std::uint8_t v = 0;
  for (auto _ : state) {
    for (std::uint8_t b : data) {
      v = table[v];
      v = table[v];
      v = static_cast<std::uint8_t>(v + b);
      v = table[v];
      v = static_cast<std::uint8_t>(v + b);
      v = table[v];
      v = table[v];
      v = static_cast<std::uint8_t>(v + b);
    }
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block_size));
}
BENCHMARK(dependent_reads_floor);

// The fixed cost of every digest, whatever the file's length: 256 churn steps and 32 drawn bytes.
void finish_digest(benchmark::State& state) {
  std::uint8_t out[32];
  for (auto _ : state) {
    veltrane engine;
    engine.finish(out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(finish_digest);

}  // namespace

BENCHMARK_MAIN();
