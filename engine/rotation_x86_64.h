// The heart of a step of the x86-64 block loops (absorb_x86_64.cpp, absorb_lanes_x86_64.cpp),
// written once for both: the rotation's stores and the read of x.
//
// The four rotated entries are worked out in registers from the four positions and their old
// values (t at last_output, D at drift, L at last_input, A at advance), with conditional moves
// where positions coincide: the statements write in order D to last_output, then v2 to drift,
// v3 to last_input and t to advance, where v2 = (last_input == last_output ? D : L) and
// v3 = (advance == drift ? v2 : advance == last_output ? D : A). The final entry of each position
// is the last write to it, so coincident positions get the same final value and each store may go
// as soon as its value is known, in any order; the reads of rotated positions after the rotation
// come from these registers.
//
// On entry t, dv, lv and av hold the old entries at last_output, drift, last_input and advance;
// on exit f holds x and dv the sum of the final entries at last_input and last_output. `lo` names
// the operand that holds last_output, and `at` opens the address of a table entry up to its index
// register: "(%[p]," for the single stream's table.
#ifndef VELTRANE_ROTATION_X86_64_H
#define VELTRANE_ROTATION_X86_64_H

// clang-format off
#define VELTRANE_ROTATION(lo, at) \
  /* lv = v2 */ \
  "cmp %k[" lo "], %k[li]\n\t" \
  "cmove %k[dv], %k[lv]\n\t" \
  /* av = v3 */ \
  "cmp %k[" lo "], %k[adv]\n\t" \
  "cmove %k[dv], %k[av]\n\t" \
  "cmp %k[d], %k[adv]\n\t" \
  "cmove %k[lv], %k[av]\n\t" \
  /* f = final perm[drift] */ \
  "mov %k[lv], %k[f]\n\t" \
  "cmp %k[li], %k[d]\n\t" \
  "cmove %k[av], %k[f]\n\t" \
  "cmp %k[adv], %k[d]\n\t" \
  "cmove %k[t], %k[f]\n\t" \
  "movb %b[f], " at "%q[d])\n\t" \
  /* dv = final perm[last_output] */ \
  "cmp %k[d], %k[" lo "]\n\t" \
  "cmove %k[lv], %k[dv]\n\t" \
  "cmp %k[li], %k[" lo "]\n\t" \
  "cmove %k[av], %k[dv]\n\t" \
  "cmp %k[adv], %k[" lo "]\n\t" \
  "cmove %k[t], %k[dv]\n\t" \
  "movb %b[dv], " at "%q[" lo "])\n\t" \
  /* av = final perm[last_input]; perm[advance] ends as t */ \
  "cmp %k[adv], %k[li]\n\t" \
  "cmove %k[t], %k[av]\n\t" \
  "movb %b[av], " at "%q[li])\n\t" \
  "movb %b[t], " at "%q[adv])\n\t" \
  /* dv = perm[last_input] + perm[last_output]; f = x */ \
  "addb %b[av], %b[dv]\n\t" \
  "addb %b[t], %b[f]\n\t" \
  "movzbl " at "%q[f]), %k[f]\n\t"
// clang-format on

#endif
