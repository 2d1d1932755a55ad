/* Prints the check value of "abc" through the C interface, by one call and by an engine handle. */
#include <stdio.h>
#include <string.h>
#include <veltrane/veltrane_c.h>

int main(void) {
  const char* data = "abc";
  uint8_t digest[VELTRANE_DIGEST_SIZE];
  uint8_t again[VELTRANE_DIGEST_SIZE];
  veltrane_engine* engine;
  int i;

  veltrane_digest(data, strlen(data), digest);

  engine = veltrane_new(NULL, 0);
  if (engine == NULL) return 1;
  veltrane_update(engine, data, strlen(data));
  veltrane_final(engine, again, VELTRANE_DIGEST_SIZE);
  veltrane_free(engine);
  if (memcmp(digest, again, VELTRANE_DIGEST_SIZE) != 0) return 1;

  for (i = 0; i < VELTRANE_DIGEST_SIZE; ++i) printf("%02X", digest[i]);
  printf("\n");
  return 0;
}
