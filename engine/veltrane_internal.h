// The engine's insides for its tests, fuzzers and benchmarks: a copy of the whole state, the
// restarts, the key draw, the wipe and the block loops, also those of the lanes. Never installed;
// users see only veltrane/veltrane.h, veltrane/veltrane_lanes.h and veltrane/veltrane_c.h.
#ifndef VELTRANE_INTERNAL_H
#define VELTRANE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "veltrane/veltrane.h"
#include "veltrane/veltrane_lanes.h"

// GCC and Clang for x86-64 get a hand-scheduled block loop beside the portable one, unless the
// build asks for the portable loop everywhere (CMake option VELTRANE_PORTABLE_LOOP).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELTRANE_PORTABLE_LOOP)
#define VELTRANE_X86_64_LOOP 1
#else
#define VELTRANE_X86_64_LOOP 0
#endif

struct veltrane_internal {
  static constexpr std::size_t perm_size = veltrane::perm_size;

  // A copy of the whole engine state.
  struct state {
    std::uint8_t perm[perm_size];
    std::uint8_t advance;
    std::uint8_t drift;
    std::uint8_t churn;
    std::uint8_t last_input;
    std::uint8_t last_output;
  };

  static state snapshot(const veltrane& engine) {
    state s;
    std::memcpy(s.perm, engine.perm, perm_size);
    s.advance = engine.idx.advance;
    s.drift = engine.idx.drift;
    s.churn = engine.idx.churn;
    s.last_input = engine.idx.last_input;
    s.last_output = engine.idx.last_output;
    return s;
  }

  // Puts a whole state into a live engine, so that tests can start a step from any positions.
  static void restore(veltrane& engine, const state& s) {
    std::memcpy(engine.perm, s.perm, perm_size);
    engine.idx = {s.advance, s.drift, s.churn, s.last_input, s.last_output};
  }

  // Restarts a live engine with the fixed unkeyed start.
  static void start_unkeyed(veltrane& engine) { engine.start_unkeyed(); }

  // Restarts a live engine from a key; a key length of 0 gives exactly the unkeyed start.
  static void start_keyed(veltrane& engine, const std::uint8_t* key, std::uint8_t key_length) {
    engine.start_keyed(key, key_length);
  }

  // Draws a position in 0..limit from the key stream over the engine's current permutation;
  // `key_sum` and `key_pos` carry the stream from one draw to the next. `key_length` >= 1.
  static std::uint8_t key_draw(const veltrane& engine, unsigned limit, const std::uint8_t* key,
                               std::uint8_t key_length, std::uint8_t& key_sum, unsigned& key_pos) {
    return engine.key_draw(limit, key, key_length, key_sum, key_pos);
  }

  // Sets every entry and index to 0, as destruction does.
  static void wipe(veltrane& engine) { engine.wipe(); }

  // Copies the whole state of one live engine into another.
  static void copy_state(const veltrane& from, veltrane& to) {
    std::memcpy(to.perm, from.perm, perm_size);
    to.idx = from.idx;
  }

  // The block loops behind `absorb`, each exactly `size` steps. `absorb` uses the x86-64 loop
  // where it is built, the portable one everywhere else.
  static void absorb_portable(veltrane& engine, const std::uint8_t* data, std::size_t size);
#if VELTRANE_X86_64_LOOP
  static void absorb_x86_64(veltrane& engine, const std::uint8_t* data, std::size_t size);
#endif

  // The same loops for `finish`: each of the `size` bytes goes through a step and is replaced by
  // the step's output.
  static void steps_in_place_portable(veltrane& engine, std::uint8_t* bytes, std::size_t size);
#if VELTRANE_X86_64_LOOP
  static void steps_in_place_x86_64(veltrane& engine, std::uint8_t* bytes, std::size_t size);
#endif

  // The loops behind veltrane_lanes::absorb. Each absorbs `size` (>= 1) bytes into each of the
  // first `n` slots (2 to veltrane_lanes::count) from the slot's next byte on, exactly as `absorb`
  // would; the caller moves `next` on.
  static void absorb_lanes_portable(veltrane_lanes& lanes, unsigned n, std::size_t size);
#if VELTRANE_X86_64_LOOP
  static void absorb_lanes_x86_64(veltrane_lanes& lanes, unsigned n, std::size_t size);
#endif

  // veltrane_lanes::absorb with the given loops: `lanes` for several busy lanes, `single` (the
  // single-stream loop of the same kind) for a lane that runs alone.
  using lanes_loop = void(veltrane_lanes& lanes, unsigned n, std::size_t size);
  using single_loop = void(veltrane& engine, const std::uint8_t* data, std::size_t size);
  static unsigned absorb_lanes(veltrane_lanes& lanes, lanes_loop* loop, single_loop* single);

  // veltrane_lanes::absorb with the portable loops, and with those for x86-64 where they are
  // built; `absorb` calls the one that `veltrane::absorb` uses.
  static unsigned absorb_lanes_portable_loops(veltrane_lanes& lanes) {
    return absorb_lanes(lanes, &absorb_lanes_portable, &absorb_portable);
  }
#if VELTRANE_X86_64_LOOP
  static unsigned absorb_lanes_x86_64_loops(veltrane_lanes& lanes) {
    return absorb_lanes(lanes, &absorb_lanes_x86_64, &absorb_x86_64);
  }
#endif

  // A slot of the lanes: the state of a busy lane's engine, or a wiped engine.
  static const veltrane& lanes_slot(const veltrane_lanes& lanes, unsigned slot) {
    return lanes.slots[slot];
  }

  // Where the lanes loop for x86-64 finds each slot's fields: slot k's state lies k strides after
  // the first slot's, and its next byte's pointer k pointers after the first one's.
  static constexpr std::size_t slot_stride = sizeof(veltrane);
  static constexpr std::size_t slot_advance =
      offsetof(veltrane, idx) + offsetof(veltrane::indices, advance);
  static constexpr std::size_t slot_drift =
      offsetof(veltrane, idx) + offsetof(veltrane::indices, drift);
  static constexpr std::size_t slot_churn =
      offsetof(veltrane, idx) + offsetof(veltrane::indices, churn);
  static constexpr std::size_t slot_next =
      offsetof(veltrane_lanes, next) - offsetof(veltrane_lanes, slots);
};

#endif
