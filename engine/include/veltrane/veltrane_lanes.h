// Several engines absorbed together, for callers that digest several inputs on one core.
//
// One engine's steps form a single chain of dependent table reads, which leaves most of a core
// idle; the steps of independent engines fill that time. A `veltrane_lanes` holds up to `count`
// engines, one a lane, each with a block of its own input, and absorbs them in one loop. Every
// engine ends exactly as its own `absorb` of the same bytes would leave it.
//
// Lanes have their own lengths. `absorb` runs until the first busy lane has taken its whole block
// and returns every lane that is done, so that the caller can refill it before the next call:
//
//   lanes.add(0, engine_a, block_a, size_a);  // and so on for each input, up to `count`
//   while (unsigned done = lanes.absorb()) {
//     // For each bit of `done`: add that input's next block to its lane, or, at the input's end,
//     // finish its engine and add the first block of the next input.
//   }
//
// A lane holds its engine's state and the pointers it was given while it is busy: the engine and
// the block must stay in place and untouched until the lane is done. An engine is in one lane at
// a time. Destruction wipes the lanes; an engine whose lane is still busy then keeps the state
// that it had when it was given to the lane. A `veltrane_lanes` allocates nothing, and it is
// used by one thread at a time.
#ifndef VELTRANE_VELTRANE_LANES_H
#define VELTRANE_VELTRANE_LANES_H

#include <cstddef>
#include <cstdint>

#include "veltrane/veltrane.h"
#include "veltrane/veltrane_export.h"

class veltrane_lanes {
 public:
  // The number of lanes. More lanes measured no faster, and each one costs its caller a block.
  static constexpr unsigned count = 4;

  // Every lane starts free.
  VELTRANE_API veltrane_lanes();

  veltrane_lanes(const veltrane_lanes&) = delete;
  veltrane_lanes& operator=(const veltrane_lanes&) = delete;

  // Gives the free lane `lane` (below `count`) the next `size` bytes of `engine`'s input. Returns
  // false and changes nothing when the lane is busy or does not exist. A block of 0 bytes makes
  // the lane busy too: the next `absorb` returns it done, with the engine unchanged.
  VELTRANE_API bool add(unsigned lane, veltrane& engine, const std::uint8_t* data,
                        std::size_t size);

  // Absorbs in every busy lane until one of them has taken its whole block, and returns the lanes
  // done in this call as a mask (bit i for lane i): each is free again, its engine as `absorb` of
  // all the lane's bytes leaves it. Every other busy lane has taken as many bytes, and keeps the
  // rest of its block. Returns 0 when no lane is busy.
  VELTRANE_API unsigned absorb();

  // The busy lanes as a mask, bit i for lane i.
  VELTRANE_API unsigned busy() const;

 private:
  friend struct veltrane_internal;

  // The busy lanes' engine states, in the first `busy_slots` slots, so that the loops reach every
  // state from one place; each slot's state goes back to its engine when its lane is done. The
  // slots' own destruction wipes them.
  veltrane slots[count];
  // Each slot's next input byte, the bytes it has left, its engine and its lane.
  const std::uint8_t* next[count];
  std::size_t left[count];
  veltrane* engines[count];
  std::uint8_t lane_of_slot[count];
  unsigned busy_slots;
};

#endif
