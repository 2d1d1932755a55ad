// The lanes loop for x86-64 with GCC or Clang: a round is one step of each busy lane in turn,
// each step worked out as the single-stream loop's is (absorb_x86_64.cpp), from the same five
// dependent table reads. One lane's steps are bound by that chain; the lanes' chains run side by
// side, and the round is bound by the core's load, store and ALU ports instead.
//
// Fourteen registers hold a round: each lane's last_output, which is its chain, the position in
// the block and the step's temporaries, which the lanes share. Every other index lives in the
// lane's slot: the drift and the churn are read and written back in each step, the advance is
// the slot's advance plus the position, and last_input is the byte before the step's input, read
// from the block again. So the first step of each call goes through the portable loop, and the
// rounds start at the block's second byte.
#include "rotation_x86_64.h"
#include "veltrane_internal.h"

#if VELTRANE_X86_64_LOOP

namespace {

// One step of lane k, whose state lies k slots after `w`. Registers hold every value
// zero-extended to 64 bits; the 8-bit operations keep the upper bits zero, which is the reduction
// modulo 256 of the indices. On entry the slot's drift is already this step's (the entry at the
// old advance is t of the step before), and the end of the step adds t to it for the next one.
// The rotation's old entries are read before its first store; the rotation and x are the
// single-stream loop's, VELTRANE_ROTATION (rotation_x86_64.h).
//
// Operands: w the first slot; i the position; lo0..lo3 the lanes' last_output; d adv li the
// step's drift, advance and last_input; t, dv, lv, av, f temporaries.
// clang-format off
#define VELTRANE_LANE_STEP(k) \
  /* li = the byte before this step's; d = the drift; adv = the slot's advance + i */ \
  "mov " #k "*8+%c[next](%[w]), %[f]\n\t" \
  "movzbl -1(%[f],%[i]), %k[li]\n\t" \
  "movzbl " #k "*%c[stride]+%c[drift](%[w]), %k[d]\n\t" \
  "movzbl %b[i], %k[adv]\n\t" \
  "addb " #k "*%c[stride]+%c[advance](%[w]), %b[adv]\n\t" \
  /* t = perm[last_output], the first read of the chain, and the other old entries */ \
  "movzbl " #k "*%c[stride](%[w],%q[lo" #k "]), %k[t]\n\t" \
  "movzbl " #k "*%c[stride](%[w],%q[d]), %k[dv]\n\t" \
  "movzbl " #k "*%c[stride](%[w],%q[li]), %k[lv]\n\t" \
  "movzbl " #k "*%c[stride](%[w],%q[adv]), %k[av]\n\t" \
  VELTRANE_ROTATION("lo" #k, #k "*%c[stride](%[w],") \
  /* churn += perm[t]; dv = perm[perm[dv + perm[churn]]] */ \
  "movzbl " #k "*%c[stride]+%c[churn](%[w]), %k[lv]\n\t" \
  "addb " #k "*%c[stride](%[w],%q[t]), %b[lv]\n\t" \
  "movb %b[lv], " #k "*%c[stride]+%c[churn](%[w])\n\t" \
  "addb " #k "*%c[stride](%[w],%q[lv]), %b[dv]\n\t" \
  "movzbl " #k "*%c[stride](%[w],%q[dv]), %k[dv]\n\t" \
  /* last_output = (in ^ x) ^ y */ \
  "mov " #k "*8+%c[next](%[w]), %[av]\n\t" \
  "movzbl (%[av],%[i]), %k[lo" #k "]\n\t" \
  "xor %k[f], %k[lo" #k "]\n\t" \
  "xorb " #k "*%c[stride](%[w],%q[dv]), %b[lo" #k "]\n\t" \
  /* the next step's drift */ \
  "addb %b[t], %b[d]\n\t" \
  "movb %b[d], " #k "*%c[stride]+%c[drift](%[w])\n\t"

// The rounds from position i up to `end`, with their operands. Early-clobber on every output: no
// output may share a register with `w`.
#define VELTRANE_ROUNDS(steps) \
  asm volatile( \
      ".p2align 4\n\t" \
      "1:\n\t" \
      steps \
      "add $1, %[i]\n\t" \
      "cmp %[end], %[i]\n\t" \
      "jne 1b\n\t" \
      : [lo0] "+&r"(lo[0]), [lo1] "+&r"(lo[1]), [lo2] "+&r"(lo[2]), [lo3] "+&r"(lo[3]), \
        [i] "+&r"(i), [d] "=&r"(d), [adv] "=&r"(adv), [li] "=&r"(li), [t] "=&r"(t), \
        [dv] "=&r"(dv), [lv] "=&r"(lv), [av] "=&r"(av), [f] "=&r"(f) \
      : [w] "r"(w), [end] "m"(end), [stride] "i"(veltrane_internal::slot_stride), \
        [advance] "i"(veltrane_internal::slot_advance), \
        [drift] "i"(veltrane_internal::slot_drift), [churn] "i"(veltrane_internal::slot_churn), \
        [next] "i"(veltrane_internal::slot_next) \
      : "cc", "memory")
// clang-format on

// Runs the steps at positions 1 to end - 1 (end >= 2) in the first `n` slots, from the first
// slot's state at `w`. The assembly writes the slots, unseen by the checker.
void run_rounds(unsigned n,
                std::uint8_t* w,  // NOLINT(readability-non-const-parameter)
                std::uint64_t (&lo)[4], std::size_t end) {
  std::uint64_t i = 1;
  std::uint64_t d, adv, li, t, dv, lv, av, f;
  switch (n) {
    case 2:
      VELTRANE_ROUNDS(VELTRANE_LANE_STEP(0) VELTRANE_LANE_STEP(1));
      break;
    case 3:
      VELTRANE_ROUNDS(VELTRANE_LANE_STEP(0) VELTRANE_LANE_STEP(1) VELTRANE_LANE_STEP(2));
      break;
    default:
      VELTRANE_ROUNDS(VELTRANE_LANE_STEP(0) VELTRANE_LANE_STEP(1) VELTRANE_LANE_STEP(2)
                          VELTRANE_LANE_STEP(3));
      break;
  }
}

#undef VELTRANE_ROUNDS
#undef VELTRANE_LANE_STEP

}  // namespace

void veltrane_internal::absorb_lanes_x86_64(veltrane_lanes& lanes, unsigned n, std::size_t size) {
  static_assert(veltrane_lanes::count == 4, "the rounds hold four lanes' last_output");
  std::uint64_t lo[4] = {};
  for (unsigned slot = 0; slot < n; ++slot) {
    veltrane& s = lanes.slots[slot];
    absorb_portable(s, lanes.next[slot], 1);
    // The rounds' form of the state: the drift is already the next step's.
    s.idx.drift = static_cast<std::uint8_t>(s.idx.drift + s.perm[s.idx.advance]);
    lo[slot] = s.idx.last_output;
  }
  if (size > 1) {
    run_rounds(n, reinterpret_cast<std::uint8_t*>(lanes.slots), lo, size);
  }
  // Back to the state between steps: the last step's advance is the slot's advance plus its
  // position, and the last step's t sits there.
  for (unsigned slot = 0; slot < n; ++slot) {
    veltrane& s = lanes.slots[slot];
    s.idx.advance = static_cast<std::uint8_t>(s.idx.advance + (size - 1));
    s.idx.drift = static_cast<std::uint8_t>(s.idx.drift - s.perm[s.idx.advance]);
    s.idx.last_output = static_cast<std::uint8_t>(lo[slot]);
    s.idx.last_input = lanes.next[slot][size - 1];
  }
}

#endif
