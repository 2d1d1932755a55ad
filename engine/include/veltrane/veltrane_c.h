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
 * No function keeps a pointer that it was given. Handles are not shared between threads by the
 * library; one handle must not be used by two threads at once. */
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

#ifdef __cplusplus
}
#endif

#endif
