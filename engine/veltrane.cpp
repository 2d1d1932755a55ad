#include "veltrane/veltrane.h"

#include <cstring>
#include <type_traits>

#include "veltrane_internal.h"

namespace {

// An empty barrier: the compiler must treat `v` as computed here, so it cannot regroup the XORs
// of the output. With in ^ x formed while the y lookups are still in flight, one XOR instead of
// two stands between the last table read and the next step's first.
inline std::uint8_t settled(std::uint8_t v) {
#if defined(__GNUC__)
  asm("" : "+r"(v));
#endif
  return v;
}

}  // namespace

// One step of the engine. The statements keep their order: each reads what the ones before it
// wrote, also where rotation positions coincide. All index arithmetic wraps modulo 256.
inline std::uint8_t veltrane::step_state(std::uint8_t* perm, indices& r, std::uint8_t in) {
  const std::uint8_t a = r.advance;
  r.advance = static_cast<std::uint8_t>(a + 1);
  r.drift = static_cast<std::uint8_t>(r.drift + perm[a]);

  const std::uint8_t t = perm[r.last_output];
  perm[r.last_output] = perm[r.drift];
  perm[r.drift] = perm[r.last_input];
  perm[r.last_input] = perm[r.advance];
  perm[r.advance] = t;

  r.churn = static_cast<std::uint8_t>(r.churn + perm[t]);

  const std::uint8_t x = perm[static_cast<std::uint8_t>(perm[r.drift] + perm[r.advance])];
  const std::uint8_t in_x = settled(static_cast<std::uint8_t>(in ^ x));
  const std::uint8_t y = perm[perm[static_cast<std::uint8_t>(perm[r.last_input] +
                                                             perm[r.last_output] + perm[r.churn])]];
  const std::uint8_t out = static_cast<std::uint8_t>(in_x ^ y);

  r.last_output = out;
  r.last_input = in;
  return out;
}

veltrane::veltrane(const std::uint8_t* key, std::uint8_t key_length) {
  if (key != nullptr && key_length != 0) {
    start_keyed(key, key_length);
  } else {
    start_unkeyed();
  }
}

veltrane::~veltrane() {
  wipe();
}

void veltrane::start_unkeyed() {
  for (std::size_t i = 0; i < perm_size; ++i) {
    perm[i] = static_cast<std::uint8_t>(255 - i);
  }
  idx = {1, 3, 5, 7, 11};
}

std::uint8_t veltrane::key_draw(unsigned limit, const std::uint8_t* key, std::uint8_t key_length,
                                std::uint8_t& key_sum, unsigned& key_pos) const {
  if (limit == 0) {
    return 0;
  }
  unsigned mask = 1;
  while (mask < limit) {
    mask = 2 * mask + 1;
  }
  unsigned tries = 0;
  unsigned u;
  do {
    key_sum = static_cast<std::uint8_t>(perm[key_sum] + key[key_pos]);
    ++key_pos;
    if (key_pos >= key_length) {
      key_pos = 0;
      key_sum = static_cast<std::uint8_t>(key_sum + key_length);
    }
    u = key_sum & mask;
    ++tries;
    if (tries > 11) {
      u = u % limit;
    }
  } while (u > limit);
  return static_cast<std::uint8_t>(u);
}

void veltrane::start_keyed(const std::uint8_t* key, std::uint8_t key_length) {
  if (key_length < 1) {
    start_unkeyed();
    return;
  }
  for (std::size_t i = 0; i < perm_size; ++i) {
    perm[i] = static_cast<std::uint8_t>(i);
  }
  std::uint8_t key_sum = 0;
  unsigned key_pos = 0;
  for (int i = 255; i >= 0; --i) {
    const std::uint8_t j = key_draw(static_cast<unsigned>(i), key, key_length, key_sum, key_pos);
    const std::uint8_t held = perm[i];
    perm[i] = perm[j];
    perm[j] = held;
  }
  idx = {perm[1], perm[3], perm[5], perm[7], perm[key_sum]};

  // The working values follow the key stream; clear them so that nothing of it stays behind.
  volatile std::uint8_t* sum_out = &key_sum;
  volatile unsigned* pos_out = &key_pos;
  *sum_out = 0;
  *pos_out = 0;
}

std::uint8_t veltrane::step(std::uint8_t in) {
  return step_state(perm, idx, in);
}

void veltrane::absorb(const std::uint8_t* data, std::size_t size) {
#if VELTRANE_X86_64_LOOP
  veltrane_internal::absorb_x86_64(*this, data, size);
#else
  veltrane_internal::absorb_portable(*this, data, size);
#endif
}

void veltrane_internal::absorb_portable(veltrane& engine, const std::uint8_t* data,
                                        std::size_t size) {
  // A local copy of the indices lets them stay in registers across the whole block.
  veltrane::indices r = engine.idx;
  for (std::size_t i = 0; i < size; ++i) {
    veltrane::step_state(engine.perm, r, data[i]);
  }
  engine.idx = r;
}

void veltrane_internal::absorb_lanes_portable(veltrane_lanes& lanes, unsigned n, std::size_t size) {
  // Each lane's indices and pointers in locals, so that the table stores, which may alias any
  // byte, do not make them be read again; a lane count fixed at compile time lets them stay in
  // registers where there are enough. The steps of one round depend on nothing in each other, so
  // the core runs the lanes' chains side by side.
  const auto run = [&](auto lane_count) {
    constexpr unsigned k = decltype(lane_count)::value;
    std::uint8_t* perm[k];
    veltrane::indices r[k];
    const std::uint8_t* src[k];
    for (unsigned lane = 0; lane < k; ++lane) {
      perm[lane] = lanes.slots[lane].perm;
      r[lane] = lanes.slots[lane].idx;
      src[lane] = lanes.next[lane];
    }
    for (std::size_t i = 0; i < size; ++i) {
      for (unsigned lane = 0; lane < k; ++lane) {
        veltrane::step_state(perm[lane], r[lane], src[lane][i]);
      }
    }
    for (unsigned lane = 0; lane < k; ++lane) lanes.slots[lane].idx = r[lane];
  };
  static_assert(veltrane_lanes::count == 4, "a loop for each lane count");
  switch (n) {
    case 2:
      run(std::integral_constant<unsigned, 2>());
      break;
    case 3:
      run(std::integral_constant<unsigned, 3>());
      break;
    default:
      run(std::integral_constant<unsigned, 4>());
      break;
  }
}

void veltrane_internal::steps_in_place_portable(veltrane& engine, std::uint8_t* bytes,
                                                std::size_t size) {
  veltrane::indices r = engine.idx;
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = veltrane::step_state(engine.perm, r, bytes[i]);
  }
  engine.idx = r;
}

namespace {

// The inputs of finish's churn, 255 down to 0, fed as one block.
struct churn_bytes {
  std::uint8_t bytes[256];
  constexpr churn_bytes() : bytes() {
    for (int v = 255; v >= 0; --v) bytes[255 - v] = static_cast<std::uint8_t>(v);
  }
};
constexpr churn_bytes churn_input;

}  // namespace

void veltrane::finish(std::uint8_t* out, std::uint8_t length) {
  absorb(churn_input.bytes, sizeof churn_input.bytes);
  if (length == 0) {
    return;
  }
  // The digest bytes are the outputs of steps of 0.
  std::memset(out, 0, length);
#if VELTRANE_X86_64_LOOP
  veltrane_internal::steps_in_place_x86_64(*this, out, length);
#else
  veltrane_internal::steps_in_place_portable(*this, out, length);
#endif
}

void veltrane::wipe() {
  // Volatile stores: a wipe right before the storage is released would otherwise be a dead store
  // that the compiler may drop.
  volatile std::uint8_t* p = perm;
  for (std::size_t i = 0; i < perm_size; ++i) {
    p[i] = 0;
  }
  volatile indices* r = &idx;
  r->advance = 0;
  r->drift = 0;
  r->churn = 0;
  r->last_input = 0;
  r->last_output = 0;
}
