#include "veltrane/veltrane_lanes.h"

#include "veltrane_internal.h"

veltrane_lanes::veltrane_lanes() : next(), left(), engines(), lane_of_slot(), busy_slots(0) {}

bool veltrane_lanes::add(unsigned lane, veltrane& engine, const std::uint8_t* data,
                         std::size_t size) {
  if (lane >= count || (busy() >> lane & 1) != 0) {
    return false;
  }
  const unsigned slot = busy_slots++;
  veltrane_internal::copy_state(engine, slots[slot]);
  next[slot] = data;
  left[slot] = size;
  engines[slot] = &engine;
  lane_of_slot[slot] = static_cast<std::uint8_t>(lane);
  return true;
}

unsigned veltrane_lanes::busy() const {
  unsigned mask = 0;
  for (unsigned slot = 0; slot < busy_slots; ++slot) {
    mask |= 1u << lane_of_slot[slot];
  }
  return mask;
}

unsigned veltrane_lanes::absorb() {
#if VELTRANE_X86_64_LOOP
  return veltrane_internal::absorb_lanes_x86_64_loops(*this);
#else
  return veltrane_internal::absorb_lanes_portable_loops(*this);
#endif
}

unsigned veltrane_internal::absorb_lanes(veltrane_lanes& lanes, lanes_loop* loop,
                                         single_loop* single) {
  const unsigned n = lanes.busy_slots;
  if (n == 0) {
    return 0;
  }
  std::size_t steps = lanes.left[0];
  for (unsigned slot = 1; slot < n; ++slot) {
    if (lanes.left[slot] < steps) steps = lanes.left[slot];
  }
  if (steps != 0) {
    // A lane alone gains nothing from the lanes loop; the single-stream loop is faster for it.
    if (n == 1) {
      single(lanes.slots[0], lanes.next[0], steps);
    } else {
      loop(lanes, n, steps);
    }
    for (unsigned slot = 0; slot < n; ++slot) {
      lanes.next[slot] += steps;
      lanes.left[slot] -= steps;
    }
  }

  // Each done lane's state goes back to its engine, and the last busy slot moves into its place,
  // so that the busy slots stay the first ones. From the last slot down, the slot that moves in
  // has been looked at already.
  unsigned done = 0;
  for (unsigned slot = n; slot-- > 0;) {
    if (lanes.left[slot] != 0) continue;
    copy_state(lanes.slots[slot], *lanes.engines[slot]);
    done |= 1u << lanes.lane_of_slot[slot];
    const unsigned last = --lanes.busy_slots;
    if (slot != last) {
      copy_state(lanes.slots[last], lanes.slots[slot]);
      lanes.next[slot] = lanes.next[last];
      lanes.left[slot] = lanes.left[last];
      lanes.engines[slot] = lanes.engines[last];
      lanes.lane_of_slot[slot] = lanes.lane_of_slot[last];
    }
    wipe(lanes.slots[last]);
  }
  return done;
}
