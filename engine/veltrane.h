// Veltrane II: a byte-at-a-time digest engine over a permutation of the 256 byte values.
//
// A digest is taken by constructing an engine without a key, feeding every input byte through
// `step` or `absorb`, and drawing the digest bytes with `finish`. The engine does no I/O and
// allocates nothing; its whole state is held by value in the instance.
#ifndef VELTRANE_H
#define VELTRANE_H

#include <cstddef>
#include <cstdint>

class veltrane {
 public:
  static constexpr std::size_t perm_size = 256;

  // A copy of the whole engine state, for tests and diagnostics.
  struct state {
    std::uint8_t perm[perm_size];
    std::uint8_t advance;
    std::uint8_t drift;
    std::uint8_t churn;
    std::uint8_t last_input;
    std::uint8_t last_output;
  };

  // Construction chooses the start. Without a key (null), or with a key length of 0, the engine
  // takes the fixed unkeyed start that every digest uses. A key of 1 to 255 bytes selects
  // `start_keyed` instead: part of the engine's general interface, for callers that want a keyed
  // state machine; the dravik commands never pass a key. The key is read during construction only
  // and not kept, so the caller may overwrite it at once.
  explicit veltrane(const std::uint8_t* key = nullptr, std::uint8_t key_length = 0);

  // Wipes the state, so that no digest state outlives the engine.
  ~veltrane();

  veltrane(const veltrane&) = delete;
  veltrane& operator=(const veltrane&) = delete;

  // The fixed starting state: the reversed permutation and fixed indices.
  void start_unkeyed();

  // Sets the whole state from `key` (`key_length` bytes, used cyclically): the identity
  // permutation is shuffled from the top entry down, each entry exchanged with one at a position
  // drawn by `key_draw`, and the five indices are then read from the shuffled table. A key length
  // of 0 gives exactly the unkeyed start and the key is not read. The key is not kept, and the
  // running sum and position that follow it through the shuffle are cleared before returning.
  void start_keyed(const std::uint8_t* key, std::uint8_t key_length);

  // Draws a position in 0..limit (limit at most 255) from the key stream, using the current
  // permutation; `key_sum` and `key_pos` carry the stream from one draw to the next, and every
  // full pass over the key adds its length to `key_sum`. Positions above the limit are drawn
  // again, at most twelve times in all: from the twelfth try the draw is taken modulo the limit,
  // so the loop always ends. A limit of 0 returns 0 and consumes no key byte. `key_length` must
  // be at least 1. A part of the keyed start, public so that it can be tested alone.
  std::uint8_t key_draw(unsigned limit, const std::uint8_t* key, std::uint8_t key_length,
                        std::uint8_t& key_sum, unsigned& key_pos) const;

  // Absorbs one byte and returns the output byte.
  std::uint8_t step(std::uint8_t in);

  // Absorbs `size` bytes exactly as that many `step` calls would, outputs discarded.
  void absorb(const std::uint8_t* data, std::size_t size);

  // Churns the state with 256 further steps, then writes `length` output bytes to `out`.
  void finish(std::uint8_t* out, std::uint8_t length);

  // Sets every entry and index to 0. Breaks the permutation: only for the end of the engine.
  void wipe();

  state snapshot() const;

 private:
  // The five indices, kept together so that the block loop can hold them in locals.
  struct indices {
    std::uint8_t advance;
    std::uint8_t drift;
    std::uint8_t churn;
    std::uint8_t last_input;
    std::uint8_t last_output;
  };

  static std::uint8_t step_state(std::uint8_t* perm, indices& r, std::uint8_t in);

  std::uint8_t perm[perm_size];
  indices idx;
};

#endif
