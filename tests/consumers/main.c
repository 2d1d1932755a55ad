/* Prints the check value of "abc" through the C interface, by one call and by an engine handle;
 * the README shows the same lines. */
#include <stdio.h>
#include <string.h>
#include <veltrane/veltrane_c.h>

int main(void) {
  uint8_t digest[VELTRANE_DIGEST_SIZE];
  veltrane_digest("abc", 3, digest);

  uint8_t again[VELTRANE_DIGEST_SIZE];
  veltrane_engine* engine = veltrane_new(NULL, 0); /* NULL when memory runs out */
  if (engine == NULL) return 1;
  veltrane_update(engine, "abc", 3);
  veltrane_final(engine, again, VELTRANE_DIGEST_SIZE);
  veltrane_free(engine); /* wipes the state */

  if (memcmp(digest, again, VELTRANE_DIGEST_SIZE) != 0) return 1;
  for (int i = 0; i < VELTRANE_DIGEST_SIZE; ++i) printf("%02X", digest[i]);
  printf("\n");
  return 0;
}
