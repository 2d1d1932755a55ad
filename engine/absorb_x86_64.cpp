// The block loop for x86-64 with GCC or Clang: the same steps as the portable loop, scheduled by
// hand around the one chain that bounds a step, from one output byte to the next (five dependent
// table reads and three one-cycle operations). Only register constraints are used, so the loop
// is the same under every x86-64 calling convention.
#include "rotation_x86_64.h"
#include "veltrane_internal.h"

#if VELTRANE_X86_64_LOOP

namespace {

// One step. Registers hold every value zero-extended to 64 bits; the 8-bit operations keep the
// upper bits zero, which is the reduction modulo 256 of the indices.
//
// On entry `adv` and `d` are already this step's advance and drift: the entry at the old advance
// is t of the step before (its rotation put t there), so the end of each step adds t to the
// drift and moves the advance for the next one.
//
// The rotation and x are VELTRANE_ROTATION (rotation_x86_64.h). All reads of the old entries
// come before its first store.
//
// L and A are read at addresses known long before the step's turn. They are read through `pd`,
// which equals `p` but is formed from the previous step's t, that is, after every store of the
// previous step has its address, so that the core does not run these reads ahead of a store that
// may alias them (without this the loop measured 4 % slower).
//
// Operands: p perm; src the input; lo li d adv c the indices; t, dv, lv, av, f temporaries.
// `n` is the step's byte within the 8-byte piece; `tail` adds what is done with the output.
// clang-format off
#define VELTRANE_STEP(n, tail) \
  /* t = perm[last_output]: the first read of the chain */ \
  "movzbl (%[p],%q[lo]), %k[t]\n\t" \
  "movzbl (%[p],%q[d]), %k[dv]\n\t" \
  "movzbl (%[pd],%q[li]), %k[lv]\n\t" \
  "movzbl (%[pd],%q[adv]), %k[av]\n\t" \
  "mov %k[t], %k[pd]\n\t" \
  "shr $8, %k[pd]\n\t" \
  "add %[p], %[pd]\n\t" \
  VELTRANE_ROTATION("lo", "(%[p],") \
  /* churn += perm[t]; dv = perm[perm[dv + perm[churn]]] */ \
  "movzbl (%[p],%q[t]), %k[lv]\n\t" \
  "addb %b[lv], %b[c]\n\t" \
  "addb (%[p],%q[c]), %b[dv]\n\t" \
  "movzbl (%[p],%q[dv]), %k[dv]\n\t" \
  /* last_input = in; last_output = (in ^ x) ^ y */ \
  "movzbl " #n "(%[src]), %k[li]\n\t" \
  "mov %k[li], %k[lo]\n\t" \
  "xor %k[f], %k[lo]\n\t" \
  "xorb (%[p],%q[dv]), %b[lo]\n\t" \
  tail(n) \
  /* the next step's drift and advance */ \
  "addb %b[t], %b[d]\n\t" \
  "addb $1, %b[adv]\n\t"

// The output is discarded, or it replaces the input byte, which the step has read already.
#define VELTRANE_DISCARD(n) ""
#define VELTRANE_REPLACE(n) "movb %b[lo], " #n "(%[src])\n\t"

// The loop over 8-byte pieces, with its operands.
#define VELTRANE_PIECES(tail) \
  ".p2align 4\n\t" \
  "1:\n\t" \
  VELTRANE_STEP(0, tail) VELTRANE_STEP(1, tail) VELTRANE_STEP(2, tail) VELTRANE_STEP(3, tail) \
  VELTRANE_STEP(4, tail) VELTRANE_STEP(5, tail) VELTRANE_STEP(6, tail) VELTRANE_STEP(7, tail) \
  "add $8, %[src]\n\t" \
  "cmp %[end], %[src]\n\t" \
  "jne 1b\n\t"
// Early-clobber on every output: no output may share a register with `p`, even when the
// compiler sees equal values.
#define VELTRANE_OPERANDS \
  : [lo] "+&r"(lo), [li] "+&r"(li), [d] "+&r"(d), [adv] "+&r"(adv), [c] "+&r"(c), \
    [src] "+&r"(src), [pd] "+&r"(pd), [t] "=&r"(t), [dv] "=&r"(dv), [lv] "=&r"(lv), \
    [av] "=&r"(av), [f] "=&r"(f) \
  : [p] "r"(perm), [end] "m"(end) \
  : "cc", "memory"
// clang-format on

// Runs the steps of `size` bytes, a non-zero multiple of 8; with `replace`, each byte is then
// overwritten by its step's output. The assembly writes `perm`, unseen by the checker.
template <bool replace>
void run_pieces(std::uint8_t* perm,  // NOLINT(readability-non-const-parameter)
                std::uint8_t& advance, std::uint8_t& drift, std::uint8_t& churn,
                std::uint8_t& last_input, std::uint8_t& last_output, const std::uint8_t* data,
                std::size_t size) {
  std::uint64_t adv = static_cast<std::uint8_t>(advance + 1);
  std::uint64_t d = static_cast<std::uint8_t>(drift + perm[advance]);
  std::uint64_t c = churn;
  std::uint64_t li = last_input;
  std::uint64_t lo = last_output;
  std::uint64_t t, dv, lv, av, f;
  const std::uint8_t* pd = perm;
  const std::uint8_t* src = data;
  const std::uint8_t* const end = data + size;
  if constexpr (replace) {
    asm volatile(VELTRANE_PIECES(VELTRANE_REPLACE) VELTRANE_OPERANDS);
  } else {
    asm volatile(VELTRANE_PIECES(VELTRANE_DISCARD) VELTRANE_OPERANDS);
  }
  // Back to the state between steps: the last step's t sits at its advance.
  advance = static_cast<std::uint8_t>(adv - 1);
  drift = static_cast<std::uint8_t>(d - perm[advance]);
  churn = static_cast<std::uint8_t>(c);
  last_input = static_cast<std::uint8_t>(li);
  last_output = static_cast<std::uint8_t>(lo);
}

#undef VELTRANE_OPERANDS
#undef VELTRANE_PIECES
#undef VELTRANE_REPLACE
#undef VELTRANE_DISCARD
#undef VELTRANE_STEP

}  // namespace

void veltrane_internal::absorb_x86_64(veltrane& engine, const std::uint8_t* data,
                                      std::size_t size) {
  const std::size_t whole = size - size % 8;
  if (whole != 0) {
    veltrane::indices& r = engine.idx;
    run_pieces<false>(engine.perm, r.advance, r.drift, r.churn, r.last_input, r.last_output, data,
                      whole);
  }
  absorb_portable(engine, data + whole, size - whole);
}

void veltrane_internal::steps_in_place_x86_64(veltrane& engine, std::uint8_t* bytes,
                                              std::size_t size) {
  const std::size_t whole = size - size % 8;
  if (whole != 0) {
    veltrane::indices& r = engine.idx;
    run_pieces<true>(engine.perm, r.advance, r.drift, r.churn, r.last_input, r.last_output, bytes,
                     whole);
  }
  steps_in_place_portable(engine, bytes + whole, size - whole);
}

#endif
