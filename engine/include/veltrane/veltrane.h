// Veltrane II: a byte-at-a-time digest engine over a permutation of the 256 byte values.
//
// A digest is taken by constructing an engine without a key, feeding every input byte through
// `step` or `absorb`, and drawing the digest bytes with `finish`. The engine does no I/O and
// allocates nothing; its whole state is held by value in the instance. C programs use the same
// engine through veltrane/veltrane_c.h.
#ifndef VELTRANE_VELTRANE_H
#define VELTRANE_VELTRANE_H

#include <cstddef>
#include <cstdint>

#include "veltrane/veltrane_export.h"

class veltrane {
 public:
  // Construction chooses the start. Without a key (null), or with a key length of 0, the engine
  // takes the fixed unkeyed start that every digest uses. A key of 1 to 255 bytes shuffles the
  // permutation under the key's control instead, for callers that want a keyed state machine.
  // The key is read during construction only and not kept, so the caller may overwrite it at once.
  VELTRANE_API explicit veltrane(const std::uint8_t* key = nullptr, std::uint8_t key_length = 0);

  // Wipes the state, so that no digest state outlives the engine.
  VELTRANE_API ~veltrane();

  veltrane(const veltrane&) = delete;
  veltrane& operator=(const veltrane&) = delete;

  // Absorbs one byte and returns the output byte.
  VELTRANE_API std::uint8_t step(std::uint8_t in);

  // Absorbs `size` bytes exactly as that many `step` calls would, outputs discarded.
  VELTRANE_API void absorb(const std::uint8_t* data, std::size_t size);

  // Churns the state with 256 further steps, then writes `length` output bytes to `out`.
  VELTRANE_API void finish(std::uint8_t* out, std::uint8_t length);

 private:
  // Test and diagnostic access to the state; declared in the engine's internal header.
  friend struct veltrane_internal;

  static constexpr std::size_t perm_size = 256;

  // The five indices, kept together so that the block loop can hold them in locals.
  struct indices {
    std::uint8_t advance;
    std::uint8_t drift;
    std::uint8_t churn;
    std::uint8_t last_input;
    std::uint8_t last_output;
  };

  static std::uint8_t step_state(std::uint8_t* perm, indices& r, std::uint8_t in);

  void start_unkeyed();
  void start_keyed(const std::uint8_t* key, std::uint8_t key_length);
  std::uint8_t key_draw(unsigned limit, const std::uint8_t* key, std::uint8_t key_length,
                        std::uint8_t& key_sum, unsigned& key_pos) const;
  void wipe();

  std::uint8_t perm[perm_size];
  indices idx;
};

#endif
