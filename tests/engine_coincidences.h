// Inputs that make the positions of the engine's rotation coincide, for the tests of its loops.
#ifndef DRAVIK_TESTS_ENGINE_COINCIDENCES_H
#define DRAVIK_TESTS_ENGINE_COINCIDENCES_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "veltrane_internal.h"

inline veltrane_internal::state after_step(const veltrane_internal::state& s, std::uint8_t in) {
  veltrane engine;
  veltrane_internal::restore(engine, s);
  engine.step(in);
  return veltrane_internal::snapshot(engine);
}

// The four positions that the next step rotates.
struct positions {
  std::uint8_t last_output, drift, last_input, advance;
};

inline positions next_positions(const veltrane_internal::state& s) {
  return {s.last_output, static_cast<std::uint8_t>(s.drift + s.perm[s.advance]), s.last_input,
          static_cast<std::uint8_t>(s.advance + 1)};
}

// The step's output for input 0: x ^ y, which does not depend on the input, so that feeding
// v ^ key makes the step's output (the next last_output) v.
inline std::uint8_t output_key(const veltrane_internal::state& s) {
  return after_step(s, 0).last_output;
}

// The input that a steered byte `choice` stands for at state `s`, so that a fuzzer can make the
// rotation's positions coincide at will: (choice & 3) 0 takes the byte itself, 1 the drift of the
// step after the one it is fed to, 2 that step's advance, 3 the value that makes that step's
// last_output equal its drift (its advance with bit 2 set).
inline std::uint8_t steered_input(const veltrane_internal::state& s, std::uint8_t choice) {
  const veltrane_internal::state next = after_step(s, 0);
  const positions following = next_positions(next);
  switch (choice & 3) {
    case 1:
      return following.drift;
    case 2:
      return following.advance;
    case 3:
      return static_cast<std::uint8_t>(((choice & 4) != 0 ? following.advance : following.drift) ^
                                       next.last_output);
    default:
      return choice;
  }
}

// Input bytes chosen from the running state so that the following step's positions coincide, by
// turns in each pair and in each three of the four. An input byte becomes the next last_input,
// and steers the next last_output to any value; the drift, and equality of last output and last
// input (x ^ y = 0), are steered one step earlier by a search over that step's input.
class coincidence_input {
 public:
  explicit coincidence_input(const veltrane_internal::state& start) : s_(start), rng_(77) {}

  std::vector<std::uint8_t> make(std::size_t count) {
    while (out_.size() < count) {
      for (std::size_t fill = rng_() % 3; fill > 0; --fill) push(static_cast<std::uint8_t>(rng_()));
      switch (turn_++ % 10) {
        case 0:
          push(following().drift ^ output_key(s_));
          break;
        case 1:
          push(following().advance ^ output_key(s_));
          break;
        case 2:
          push(following().drift);
          break;
        case 3:
          push(following().advance);
          break;
        case 4:
          steer_output_to_input();
          break;
        case 5:
          if (steer_output_to_input()) push(following().advance);
          break;
        case 6:
          if (steer_output_to_input()) push(following().drift);
          break;
        case 7:
          steer_drift_to_advance();
          break;
        case 8:
          if (steer_drift_to_advance()) push(following().advance);
          break;
        case 9:
          if (steer_drift_to_advance()) push(following().advance ^ output_key(s_));
          break;
      }
    }
    out_.resize(count);
    return out_;
  }

 private:
  // The drift and advance of the step after the next one; the next input does not change them.
  positions following() const { return next_positions(after_step(s_, 0)); }

  void push(std::uint8_t in) {
    out_.push_back(in);
    s_ = after_step(s_, in);
  }

  // Pushes an input after which the next step's output key is 0, if one exists: the step after
  // that then has last_output == last_input whatever its input.
  bool steer_output_to_input() {
    for (unsigned in = 0; in < 256; ++in) {
      if (output_key(after_step(s_, static_cast<std::uint8_t>(in))) == 0) {
        push(static_cast<std::uint8_t>(in));
        return true;
      }
    }
    return false;
  }

  // Pushes an input after which the next step moves the drift onto the advance, if one exists.
  bool steer_drift_to_advance() {
    for (unsigned in = 0; in < 256; ++in) {
      const positions p =
          next_positions(after_step(after_step(s_, static_cast<std::uint8_t>(in)), 0));
      if (p.drift == p.advance) {
        push(static_cast<std::uint8_t>(in));
        return true;
      }
    }
    return false;
  }

  veltrane_internal::state s_;
  std::mt19937 rng_;
  std::vector<std::uint8_t> out_;
  unsigned turn_ = 0;
};

#endif
