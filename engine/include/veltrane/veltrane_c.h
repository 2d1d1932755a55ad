/* The Veltrane II digest engine for C programs and foreign-function interfaces.
 *
 * An engine is an opaque handle: veltrane_new starts one (unkeyed, or from a key of 1 to 255
 * bytes), veltrane_update feeds it bytes, veltrane_final draws output bytes, and veltrane_free
 * wipes and releases it. A file's check value is the 32-byte output of an unkeyed engine after
 * every byte of the file; veltrane_digest computes it for one buffer in a single call.
 *
 * Null pointers: veltrane_new takes a null key (the unkeyed start, whatever key_length says),
 * veltrane_free a null handle, veltrane_update and veltrane_digest a null data pointer when size is
 * 0, and veltrane_final a null out when length is 0. Every other pointer must be valid: a null
 * handle, or null data or out with a non-zero size, is undefined behaviour.
 *
 * Several engines are absorbed together through a lane set (below), which keeps the engine and
 * the data that veltrane_lanes_add was given until that lane is done; no other function keeps a
 * pointer that it was given. Handles are not shared between threads by the library; one handle
 * must not be used by two threads at once. */
#ifndef VELTRANE_VELTRANE_C_H
#define VELTRANE_VELTRANE_C_H

#include <stddef.h>
#include <stdint.h>

#include "veltrane/veltrane_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The size of a check value in bytes. */
#define VELTRANE_DIGEST_SIZE 32

/* The longest key, and the most output bytes that one veltrane_final call draws. */
#define VELTRANE_MAX_LENGTH 255

typedef struct veltrane_engine veltrane_engine;

/* Returns a started engine, or NULL when memory runs out or key_length exceeds
 * VELTRANE_MAX_LENGTH. A null key or a key_length of 0 gives the unkeyed start that check values
 * use. The key is read during the call only. */
VELTRANE_API veltrane_engine* veltrane_new(const uint8_t* key, size_t key_length);

/* Wipes the engine's state and releases it; a null handle is ignored. */
VELTRANE_API void veltrane_free(veltrane_engine* engine);

/* Absorbs one byte and returns the engine's output byte. */
VELTRANE_API uint8_t veltrane_step(veltrane_engine* engine, uint8_t in);

/* Absorbs size bytes, exactly as that many veltrane_step calls would. */
VELTRANE_API void veltrane_update(veltrane_engine* engine, const void* data, size_t size);

/* Churns the state and writes length output bytes to out; VELTRANE_DIGEST_SIZE gives a check
 * value. Returns 0, or -1 without touching the engine when length exceeds VELTRANE_MAX_LENGTH.
 * The engine is not restarted: free it, or start a new one for the next input. */
VELTRANE_API int veltrane_final(veltrane_engine* engine, uint8_t* out, size_t length);

/* Writes the check value of size bytes at data to out (VELTRANE_DIGEST_SIZE bytes). Needs no
 * allocation and wipes its engine before returning. */
VELTRANE_API void veltrane_digest(const void* data, size_t size, uint8_t out[VELTRANE_DIGEST_SIZE]);

/* Lanes: one engine's steps leave most of a core idle, and the steps of independent engines fill
 * that time. A lane set holds up to VELTRANE_LANES engines, one a lane, each with a block of its
 * own input, and absorbs them in one loop; every engine ends exactly as veltrane_update with the
 * same bytes would leave it. Lanes have their own lengths: veltrane_lanes_update runs until the
 * first busy lane has taken its whole block and returns the lanes that are done, so that the
 * caller can give each its next block, or, at the end of its input, call veltrane_final and give
 * the lane the next input's first block. */

/* The number of lanes of a lane set. */
#define VELTRANE_LANES 4

typedef struct veltrane_lane_set veltrane_lane_set;

/* Returns a lane set with every lane free, or NULL when memory runs out. */
VELTRANE_API veltrane_lane_set* veltrane_lanes_new(void);

/* Wipes the lane set and releases it; a null handle is ignored. An engine whose lane is still
 * busy keeps the state that it had when it was given to the lane. */
VELTRANE_API void veltrane_lanes_free(veltrane_lane_set* lanes);

/* Gives the free lane `lane` (below VELTRANE_LANES) the next size bytes at data of engine's input.
 * Returns 0, or -1 without a change when the lane is busy or does not exist. A block of 0 bytes
 * makes the lane busy too. Until the lane is done, the engine and the data must stay valid and
 * the engine must not be used; an engine is in one lane at a time. */
VELTRANE_API int veltrane_lanes_add(veltrane_lane_set* lanes, unsigned lane,
                                    veltrane_engine* engine, const void* data, size_t size);

/* Absorbs in every busy lane until one of them has taken its whole block, and returns the lanes
 * done in this call as a mask (bit i for lane i): each is free again. Every other busy lane has
 * taken as many bytes and keeps the rest of its block. Returns 0 when no lane is busy. */
VELTRANE_API unsigned veltrane_lanes_update(veltrane_lane_set* lanes);

/* The busy lanes as a mask, bit i for lane i. */
VELTRANE_API unsigned veltrane_lanes_busy(const veltrane_lane_set* lanes);

#ifdef __cplusplus
}
#endif

#endif
