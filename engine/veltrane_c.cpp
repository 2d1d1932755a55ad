/*
 * Forwards each C call to a C++ engine or lane set held by value inside an opaque struct, so the
 * digest logic stays in the wrapped classes. Lengths arrive as size_t and are checked here before
 * they are narrowed to the engine's 8-bit lengths.
 */
#include "veltrane/veltrane_c.h"

#include <cstdlib>
#include <new>

#include "veltrane/veltrane.h"
#include "veltrane/veltrane_lanes.h"

// The handle is a veltrane in storage from malloc, so that C callers need no C++ runtime and an
// allocation failure is an ordinary NULL.
struct veltrane_engine {
  veltrane engine;
  veltrane_engine(const std::uint8_t* key, std::uint8_t key_length) : engine(key, key_length) {}
};

veltrane_engine* veltrane_new(const uint8_t* key, size_t key_length) {
  // Must precede the cast below: a key_length of 256 would narrow to 0 and silently give the
  // unkeyed start, and 257 would use one key byte.
  if (key_length > VELTRANE_MAX_LENGTH) {
    return nullptr;
  }
  void* storage = std::malloc(sizeof(veltrane_engine));
  if (storage == nullptr) {
    return nullptr;
  }
  return new (storage) veltrane_engine(key, static_cast<std::uint8_t>(key_length));
}

void veltrane_free(veltrane_engine* engine) {
  if (engine == nullptr) {
    return;
  }
  // free runs no destructor, so this explicit call is what wipes the state, and it must come while
  // the storage is still owned.
  engine->~veltrane_engine();
  std::free(engine);
}

uint8_t veltrane_step(veltrane_engine* engine, uint8_t in) {
  return engine->engine.step(in);
}

void veltrane_update(veltrane_engine* engine, const void* data, size_t size) {
  engine->engine.absorb(static_cast<const std::uint8_t*>(data), size);
}

int veltrane_final(veltrane_engine* engine, uint8_t* out, size_t length) {
  // Without this check a length of 256 would narrow to 0: the engine would churn, nothing would be
  // written, and the call would still report success.
  if (length > VELTRANE_MAX_LENGTH) {
    return -1;
  }
  engine->engine.finish(out, static_cast<std::uint8_t>(length));
  return 0;
}

void veltrane_digest(const void* data, size_t size, uint8_t out[VELTRANE_DIGEST_SIZE]) {
  veltrane engine;
  engine.absorb(static_cast<const std::uint8_t*>(data), size);
  engine.finish(out, VELTRANE_DIGEST_SIZE);
}

// Lane numbers and masks pass through unconverted, so both constants must agree.
static_assert(VELTRANE_LANES == veltrane_lanes::count, "one lane count for C and C++");

struct veltrane_lane_set {
  veltrane_lanes lanes;
};

veltrane_lane_set* veltrane_lanes_new(void) {
  void* storage = std::malloc(sizeof(veltrane_lane_set));
  if (storage == nullptr) {
    return nullptr;
  }
  return new (storage) veltrane_lane_set();
}

void veltrane_lanes_free(veltrane_lane_set* lanes) {
  if (lanes == nullptr) {
    return;
  }
  // Destroys the slots' state copies only; the callers' engines are not owned here and need their
  // own veltrane_free.
  lanes->~veltrane_lane_set();
  std::free(lanes);
}

int veltrane_lanes_add(veltrane_lane_set* lanes, unsigned lane, veltrane_engine* engine,
                       const void* data, size_t size) {
  return lanes->lanes.add(lane, engine->engine, static_cast<const std::uint8_t*>(data), size) ? 0
                                                                                              : -1;
}

unsigned veltrane_lanes_update(veltrane_lane_set* lanes) {
  return lanes->lanes.absorb();
}

unsigned veltrane_lanes_busy(const veltrane_lane_set* lanes) {
  return lanes->lanes.busy();
}
