// Throughput of the engine's byte loops, each against the chain that bounds a step from below.
//
// Every benchmark reports, besides its time, `cycles_per_byte` and `vs_floor`: its time per byte
// in clock cycles and as a multiple of the floor, both measured again right before it in the same
// process, so that a slower or faster machine moves all of them alike. The lanes' benchmarks add
// `cycles_per_lane_byte`, the time per byte of each lane, and `vs_one_stream`, their bytes per
// second over those of one stream's `absorb`, which is timed around them the same way.
//
// The floor is the chain from one output byte to the next written out in assembly: five table
// reads, each at the position that the one before it yields, and three one-cycle operations.
// The clock is taken from a chain of dependent one-cycle additions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "veltrane/veltrane_lanes.h"
#include "veltrane_internal.h"

namespace {

constexpr std::size_t block_size = 16384;

std::vector<std::uint8_t> random_block(unsigned seed = 5) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> data(block_size);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

#if defined(__x86_64__) && defined(__GNUC__)

// Per byte: read, read, add, read, add, read, read, xor, each depending on the one before.
void chain_floor_block(const std::uint8_t* table, const std::uint8_t* data, std::size_t size) {
  std::uint64_t v = 0;
  std::uint64_t b;
  const std::uint8_t* src = data;
  const std::uint8_t* const end = data + size;
  asm volatile(
      ".p2align 4\n\t"
      "1:\n\t"
      "movzbl (%[src]), %k[b]\n\t"
      "movzbl (%[table],%q[v]), %k[v]\n\t"
      "movzbl (%[table],%q[v]), %k[v]\n\t"
      "addb %b[b], %b[v]\n\t"
      "movzbl (%[table],%q[v]), %k[v]\n\t"
      "addb %b[b], %b[v]\n\t"
      "movzbl (%[table],%q[v]), %k[v]\n\t"
      "movzbl (%[table],%q[v]), %k[v]\n\t"
      "xorb %b[b], %b[v]\n\t"
      "add $1, %[src]\n\t"
      "cmp %[end], %[src]\n\t"
      "jne 1b\n\t"
      : [v] "+&r"(v), [b] "=&r"(b), [src] "+&r"(src)
      : [table] "r"(table), [end] "m"(end)
      : "cc", "memory");
}

// `count` dependent one-cycle additions.
void add_chain(std::uint64_t count) {
  std::uint64_t v = 0;
  asm volatile(
      ".p2align 4\n\t"
      "1:\n\t"
      "add $1, %[v]\n\t"
      "add $1, %[v]\n\t"
      "add $1, %[v]\n\t"
      "add $1, %[v]\n\t"
      "add $1, %[v]\n\t"
      "add $1, %[v]\n\t"
      "add $1, %[v]\n\t"
      "add $1, %[v]\n\t"
      "sub $8, %[n]\n\t"
      "jnz 1b\n\t"
      : [v] "+&r"(v), [n] "+&r"(count)
      :
      : "cc");
}

#else

// Without the assembly chain the compiled one stands in; the ratios then say less.
void chain_floor_block(const std::uint8_t* table, const std::uint8_t* data, std::size_t size) {
  std::uint8_t v = 0;
  for (std::size_t i = 0; i < size; ++i) {
    v = table[table[v]];
    v = table[static_cast<std::uint8_t>(v + data[i])];
    v = table[table[static_cast<std::uint8_t>(v + data[i])]];
    v = static_cast<std::uint8_t>(v ^ data[i]);
  }
  benchmark::DoNotOptimize(v);
}

void add_chain(std::uint64_t count) {
  std::uint64_t v = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    v += 1;
    benchmark::DoNotOptimize(v);
  }
}

#endif

// Seconds that one call of `run` takes.
template <typename F>
double seconds_of(F run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Timings of the yardsticks, taken in short rounds: seconds per cycle, the floor's seconds per
// byte, and where asked one stream's.
struct yardstick_samples {
  std::vector<double> cycle;
  std::vector<double> floor;
  std::vector<double> one_stream;

  void take(const std::vector<std::uint8_t>& data, bool with_one_stream) {
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
    benchmark::DoNotOptimize(table);
    constexpr std::uint64_t adds = 1 << 20;
    constexpr int blocks = 16;
    for (int round = 0; round < 7; ++round) {
      cycle.push_back(seconds_of([] { add_chain(adds); }) / adds);
      floor.push_back(seconds_of([&] {
                        for (int i = 0; i < blocks; ++i) {
                          chain_floor_block(table, data.data(), data.size());
                        }
                      }) /
                      (blocks * static_cast<double>(data.size())));
      if (!with_one_stream) continue;
      veltrane engine;
      one_stream.push_back(seconds_of([&] {
                             for (int i = 0; i < blocks; ++i) {
                               engine.absorb(data.data(), data.size());
                             }
                           }) /
                           (blocks * static_cast<double>(data.size())));
    }
  }
};

// Times the benchmark loop `run` (one `for (auto _ : state)`) and sets the byte rate and the
// yardstick counters for `bytes` bytes per iteration; with `lanes`, those of the lanes too. The
// yardsticks are timed right before and right after the loop, and their medians taken, so that
// they see the machine as the loop did.
template <typename F>
void run_per_byte(benchmark::State& state, std::size_t bytes, F run, unsigned lanes = 0) {
  const std::vector<std::uint8_t> data = random_block();
  yardstick_samples samples;
  samples.take(data, lanes != 0);
  const double took = seconds_of(run);
  samples.take(data, lanes != 0);
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["cycles_per_byte"] = took / total / median(samples.cycle);
  state.counters["vs_floor"] = took / total / median(samples.floor);
  if (lanes != 0) {
    state.counters["cycles_per_lane_byte"] = lanes * took / total / median(samples.cycle);
    state.counters["vs_one_stream"] = median(samples.one_stream) / (took / total);
  }
}

void chain_floor(benchmark::State& state) {
  const std::vector<std::uint8_t> data = random_block();
  std::uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
  benchmark::DoNotOptimize(table);
  run_per_byte(state, block_size, [&] {
    for (auto _ : state) chain_floor_block(table, data.data(), data.size());
  });
}
BENCHMARK(chain_floor);

void step_per_byte(benchmark::State& state) {
  const std::vector<std::uint8_t> data = random_block();
  veltrane engine;
  run_per_byte(state, block_size, [&] {
    for (auto _ : state) {
      std::uint8_t out = 0;
      for (std::uint8_t b : data) out ^= engine.step(b);
      benchmark::DoNotOptimize(out);
    }
  });
}
BENCHMARK(step_per_byte);

// The block call that digest_file makes, with the loop that the build chose.
void absorb_block(benchmark::State& state) {
  const std::vector<std::uint8_t> data = random_block();
  veltrane engine;
  run_per_byte(state, block_size, [&] {
    for (auto _ : state) {
      engine.absorb(data.data(), data.size());
      benchmark::ClobberMemory();
    }
  });
}
BENCHMARK(absorb_block);

void absorb_portable_loop(benchmark::State& state) {
  const std::vector<std::uint8_t> data = random_block();
  veltrane engine;
  run_per_byte(state, block_size, [&] {
    for (auto _ : state) {
      veltrane_internal::absorb_portable(engine, data.data(), data.size());
      benchmark::ClobberMemory();
    }
  });
}
BENCHMARK(absorb_portable_loop);

// `lanes` engines, each with a block of its own, through veltrane_lanes: added and absorbed
// together, as a caller that digests several files on one core does, with the lanes loop that
// `absorb` calls. One lane takes the single-stream loop.
template <unsigned (*absorb)(veltrane_lanes& lanes)>
void lanes_block(benchmark::State& state) {
  const unsigned lanes = static_cast<unsigned>(state.range(0));
  std::vector<std::vector<std::uint8_t>> data;
  for (unsigned l = 0; l < lanes; ++l) data.push_back(random_block(11 + l));
  veltrane engines[veltrane_lanes::count];
  alignas(64) veltrane_lanes set;
  run_per_byte(
      state, lanes * block_size,
      [&] {
        for (auto _ : state) {
          for (unsigned l = 0; l < lanes; ++l) set.add(l, engines[l], data[l].data(), block_size);
          absorb(set);
          benchmark::ClobberMemory();
        }
      },
      lanes);
}

unsigned public_lanes(veltrane_lanes& lanes) {
  return lanes.absorb();
}

BENCHMARK(lanes_block<public_lanes>)->Name("lanes_block")->DenseRange(1, veltrane_lanes::count);
BENCHMARK(lanes_block<&veltrane_internal::absorb_lanes_portable_loops>)
    ->Name("lanes_portable_loop")
    ->DenseRange(1, veltrane_lanes::count);

// The fixed cost of every digest, whatever the file's length: 256 churn steps and 32 drawn bytes.
// Its per-byte counters count the 288 steps.
void finish_digest(benchmark::State& state) {
  std::uint8_t out[32];
  run_per_byte(state, 256 + sizeof out, [&] {
    for (auto _ : state) {
      veltrane engine;
      engine.finish(out, sizeof out);
      benchmark::DoNotOptimize(out);
    }
  });
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(finish_digest);

#if defined(__x86_64__) && defined(__GNUC__)

// Latencies of the loads that a step can use, each as a chain of 8 x 1024 loads whose address
// depends on the one before; `cycles_per_byte` here counts cycles per load. The table holds
// zeros, so the index stays 0 and every load hits the same line.
#define LOAD_CHAIN(name, load)                               \
  void name(benchmark::State& state) {                       \
    alignas(64) std::uint8_t table[512] = {};                \
    benchmark::DoNotOptimize(table);                         \
    constexpr std::size_t loads = 8192;                      \
    run_per_byte(state, loads, [&] {                         \
      for (auto _ : state) {                                 \
        std::uint64_t v = 0;                                 \
        std::uint64_t n = loads / 8;                         \
        asm volatile(                                        \
            ".p2align 4\n\t"                                 \
            "1:\n\t" load load load load load load load load \
            "sub $1, %[n]\n\t"                               \
            "jnz 1b\n\t"                                     \
            : [v] "+&r"(v), [n] "+&r"(n)                     \
            : [p] "r"(table)                                 \
            : "cc", "memory");                               \
      }                                                      \
    });                                                      \
  }                                                          \
  BENCHMARK(name);

// clang-format off
LOAD_CHAIN(load_base_index, "movzbl (%[p],%q[v]), %k[v]\n\t")
LOAD_CHAIN(load_base_index_disp8, "movzbl 8(%[p],%q[v]), %k[v]\n\t")
LOAD_CHAIN(load_merged_low_byte, "movb (%[p],%q[v]), %b[v]\n\t")
// Base only: the index is added to the base first, one cycle more.
LOAD_CHAIN(load_base_after_add, "add %[p], %q[v]\n\t" "movzbl (%q[v]), %k[v]\n\t")
// clang-format on

#undef LOAD_CHAIN

#endif

}  // namespace

BENCHMARK_MAIN();
