/* The C interface, compiled as C: the unkeyed vectors, the keyed table (checked against the second
 * transcription by keyed_vectors_agree_c) and the limits that the interface enforces. */
#include <stdio.h>
#include <string.h>

#include "veltrane/veltrane_c.h"

static int failures = 0;

static void to_hex(const uint8_t* data, size_t size, char* text) {
  static const char digits[] = "0123456789ABCDEF";
  size_t i;
  for (i = 0; i < size; ++i) {
    text[2 * i] = digits[data[i] >> 4];
    text[2 * i + 1] = digits[data[i] & 15];
  }
  text[2 * size] = '\0';
}

static void expect_digest(const char* what, const uint8_t* digest, const char* expected) {
  char text[2 * VELTRANE_DIGEST_SIZE + 1];
  to_hex(digest, VELTRANE_DIGEST_SIZE, text);
  if (strcmp(text, expected) != 0) {
    printf("FAILED: %s\n  expected %s\n     found %s\n", what, expected, text);
    ++failures;
  }
}

static void expect(const char* what, int holds) {
  if (!holds) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

static const uint8_t abc[] = {'a', 'b', 'c'};
#define ABC_DIGEST "4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32"

/* The same input through the one-call digest, one update, and single steps. */
static void unkeyed_abc(void) {
  uint8_t out[VELTRANE_DIGEST_SIZE];
  veltrane_engine* engine;
  size_t i;

  veltrane_digest(abc, sizeof abc, out);
  expect_digest("veltrane_digest of abc", out, ABC_DIGEST);

  engine = veltrane_new(NULL, 0);
  expect("veltrane_new without a key", engine != NULL);
  if (engine == NULL) return;
  veltrane_update(engine, abc, sizeof abc);
  expect("veltrane_final of 32 bytes", veltrane_final(engine, out, VELTRANE_DIGEST_SIZE) == 0);
  expect_digest("update of abc", out, ABC_DIGEST);
  veltrane_free(engine);

  engine = veltrane_new(NULL, 0);
  if (engine == NULL) return;
  for (i = 0; i < sizeof abc; ++i) veltrane_step(engine, abc[i]);
  veltrane_update(engine, NULL, 0);
  veltrane_final(engine, out, VELTRANE_DIGEST_SIZE);
  expect_digest("steps of abc", out, ABC_DIGEST);
  veltrane_free(engine);

  veltrane_digest(NULL, 0, out);
  expect_digest("veltrane_digest of nothing", out,
                "C1E0DF6CE706A32FB7B25B7AC55F436AD29C9FE54B096F54A2A128BB08C9651F");
}

/* The first output bytes from the unkeyed start, which step returns. */
static void unkeyed_steps(void) {
  static const uint8_t expected[8] = {0xF9, 0xFC, 0xEF, 0x08, 0xEF, 0x0B, 0x0E, 0xE3};
  veltrane_engine* engine = veltrane_new(NULL, 0);
  int i;
  if (engine == NULL) return;
  for (i = 0; i < 8; ++i)
    expect("step output from the unkeyed start", veltrane_step(engine, 0) == expected[i]);
  veltrane_free(engine);
}

/* A key is its text when given; otherwise `length` bytes from `first`, each `rise` above the last.
 */
struct keyed_case {
  const char* label;
  const char* text;
  uint8_t first;
  uint8_t rise;
  size_t length;
  const char* digest;
};

static const struct keyed_case keyed_cases[] = {
    {"k", "k", 0, 0, 0, "CB3457FCDF6B3EBBD5E46A7CC294FBBD1B49AB65905292B4A676F7C0F17BD890"},
    {"key", "key", 0, 0, 0, "9A7D31F1AD009D0BCE4E9688273D5953FCECE42737751CFCCF97DFF8A213D3B2"},
    {"00", NULL, 0x00, 0, 1, "470DBD84552643B539735EA6354BF85188462B50E14F45BE52FBFE8A50C3E12C"},
    {"FF", NULL, 0xFF, 0, 1, "0C4F545CFEF1ACA99F72784DF1CD0CBF6B32AC0EDE8508A3AFDF1756DDD0504B"},
    {"01..FF", NULL, 0x01, 1, 255,
     "D642891396DC88425BEFF0092F66912A6CACB664059E7B8AA3E92200B86F93DD"},
    {"00 x255", NULL, 0x00, 0, 255,
     "DAF30ACE01ABC59FFBFBCE265456DA56176060CA1766167A2AC8F1CCAA304236"},
    {"FF x255", NULL, 0xFF, 0, 255,
     "61E3B7235C6D8285942D839924FFA61125447492ED05FFE3C08D02EFAF517CC4"},
    {"dd", "dd", 0, 0, 0, "171E9C00EFBB2788901A399EE880B44D61382F0066E49898DCE2C6C33E7F550B"},
};

static void keyed_vectors(void) {
  size_t c;
  for (c = 0; c < sizeof keyed_cases / sizeof keyed_cases[0]; ++c) {
    const struct keyed_case* k = &keyed_cases[c];
    uint8_t key[VELTRANE_MAX_LENGTH];
    uint8_t out[VELTRANE_DIGEST_SIZE];
    size_t length = k->length;
    size_t i;
    veltrane_engine* engine;
    if (k->text != NULL) {
      length = strlen(k->text);
      memcpy(key, k->text, length);
    } else {
      for (i = 0; i < length; ++i) key[i] = (uint8_t)(k->first + i * k->rise);
    }
    engine = veltrane_new(key, length);
    expect(k->label, engine != NULL);
    if (engine == NULL) continue;
    /* The engine keeps no pointer to the key. */
    memset(key, 0xA5, sizeof key);
    veltrane_update(engine, abc, sizeof abc);
    veltrane_final(engine, out, VELTRANE_DIGEST_SIZE);
    expect_digest(k->label, out, k->digest);
    veltrane_free(engine);
  }
}

/* Lengths that do not fit the engine's 8-bit counts are refused, never cut to 8 bits: a key of
 * 256 bytes would otherwise give the unkeyed start. */
static void limits(void) {
  static uint8_t key[VELTRANE_MAX_LENGTH + 1];
  uint8_t out[VELTRANE_MAX_LENGTH + 1];
  uint8_t fresh[VELTRANE_DIGEST_SIZE];
  veltrane_engine* engine;

  expect("a key of 256 bytes is refused", veltrane_new(key, VELTRANE_MAX_LENGTH + 1) == NULL);
  expect("a key of 255 bytes is taken", (engine = veltrane_new(key, VELTRANE_MAX_LENGTH)) != NULL);
  veltrane_free(engine);

  engine = veltrane_new(NULL, 0);
  if (engine == NULL) return;
  memset(out, 0x5A, sizeof out);
  expect("256 output bytes are refused", veltrane_final(engine, out, sizeof out) == -1);
  expect("a refused final writes nothing", out[0] == 0x5A);
  /* The refused call left the engine as it was, so a valid call still gives the digest. */
  veltrane_final(engine, fresh, VELTRANE_DIGEST_SIZE);
  expect_digest("final after a refused final", fresh,
                "C1E0DF6CE706A32FB7B25B7AC55F436AD29C9FE54B096F54A2A128BB08C9651F");
  veltrane_free(engine);
  veltrane_free(NULL);

  /* The most that one call draws: the check value leads it, as the first 32 of any draw. */
  engine = veltrane_new(NULL, 0);
  if (engine == NULL) return;
  memset(out, 0x5A, sizeof out);
  expect("255 output bytes are taken", veltrane_final(engine, out, VELTRANE_MAX_LENGTH) == 0);
  expect_digest("the first 32 of 255 output bytes", out,
                "C1E0DF6CE706A32FB7B25B7AC55F436AD29C9FE54B096F54A2A128BB08C9651F");
  expect("the 256th byte is left alone", out[VELTRANE_MAX_LENGTH] == 0x5A);
  veltrane_free(engine);
}

/* The null pointers that the header allows. */
static void null_arguments(void) {
  uint8_t out[VELTRANE_DIGEST_SIZE];
  veltrane_engine* engine = veltrane_new(NULL, 5);
  expect("a null key with a length starts an engine", engine != NULL);
  if (engine == NULL) return;
  veltrane_update(engine, NULL, 0);
  expect("a final of no bytes into null is taken", veltrane_final(engine, NULL, 0) == 0);
  veltrane_free(engine);

  engine = veltrane_new(NULL, 5);
  if (engine == NULL) return;
  veltrane_final(engine, out, VELTRANE_DIGEST_SIZE);
  expect_digest("a null key gives the unkeyed start", out,
                "C1E0DF6CE706A32FB7B25B7AC55F436AD29C9FE54B096F54A2A128BB08C9651F");
  veltrane_free(engine);

  veltrane_digest(NULL, 0, out);
  expect_digest("no data at a null pointer", out,
                "C1E0DF6CE706A32FB7B25B7AC55F436AD29C9FE54B096F54A2A128BB08C9651F");
}

/* An input for the lanes, added in blocks of `block` bytes (the last one shorter). */
struct lane_input {
  const uint8_t* data;
  size_t size;
  size_t block;
};

/* Adds the input's next block from *pos to the lane and moves *pos past it. */
static int add_block(veltrane_lane_set* set, unsigned lane, veltrane_engine* engine,
                     const struct lane_input* in, size_t* pos) {
  size_t size = in->size - *pos < in->block ? in->size - *pos : in->block;
  const uint8_t* data = in->data == NULL ? NULL : in->data + *pos;
  *pos += size;
  return veltrane_lanes_add(set, lane, engine, data, size);
}

/* Inputs of different lengths through the lanes, the long ones in blocks, each lane refilled as
 * it is done, against veltrane_digest; then the calls that the lanes refuse. */
static void lanes(void) {
  static uint8_t counting[1000];
  const struct lane_input inputs[] = {
      {counting, sizeof counting, 300},
      {abc, sizeof abc, 3},
      {NULL, 0, 1},
      {counting, 17, 5},
      {counting, 999, 999},
      {abc, 1, 1},
  };
  const size_t count = sizeof inputs / sizeof inputs[0];
  veltrane_engine* engines[VELTRANE_LANES];
  size_t input_of[VELTRANE_LANES];
  size_t pos[VELTRANE_LANES];
  size_t next_input = 0;
  size_t finished = 0;
  uint8_t out[VELTRANE_DIGEST_SIZE];
  uint8_t expected[VELTRANE_DIGEST_SIZE];
  unsigned done;
  unsigned lane;
  size_t i;
  veltrane_lane_set* set = veltrane_lanes_new();
  expect("veltrane_lanes_new", set != NULL);
  if (set == NULL) return;
  for (i = 0; i < sizeof counting; ++i) counting[i] = (uint8_t)i;

  for (lane = 0; lane < VELTRANE_LANES; ++lane) {
    engines[lane] = veltrane_new(NULL, 0);
    if (engines[lane] == NULL) return;
    input_of[lane] = next_input++;
    pos[lane] = 0;
    expect("a free lane takes a block",
           add_block(set, lane, engines[lane], &inputs[input_of[lane]], &pos[lane]) == 0);
  }
  expect("every lane is busy", veltrane_lanes_busy(set) == (1u << VELTRANE_LANES) - 1);
  /* A done lane takes its input's next block; an ended input is checked, and its lane takes the
   * next input. */
  while ((done = veltrane_lanes_update(set)) != 0) {
    for (lane = 0; lane < VELTRANE_LANES; ++lane) {
      if ((done >> lane & 1) == 0) continue;
      if (pos[lane] == inputs[input_of[lane]].size) {
        const struct lane_input* in = &inputs[input_of[lane]];
        veltrane_final(engines[lane], out, VELTRANE_DIGEST_SIZE);
        veltrane_digest(in->data, in->size, expected);
        expect("a digest through the lanes", memcmp(out, expected, sizeof out) == 0);
        ++finished;
        veltrane_free(engines[lane]);
        if (next_input == count) continue;
        engines[lane] = veltrane_new(NULL, 0);
        if (engines[lane] == NULL) return;
        input_of[lane] = next_input++;
        pos[lane] = 0;
      }
      expect("a done lane takes the next block",
             add_block(set, lane, engines[lane], &inputs[input_of[lane]], &pos[lane]) == 0);
    }
  }
  expect("every input went through the lanes", finished == count);
  expect("no lane is busy at the end", veltrane_lanes_busy(set) == 0);

  /* Refusals; and an engine still in a busy lane when the set is freed is left as it was. */
  engines[0] = veltrane_new(NULL, 0);
  if (engines[0] == NULL) return;
  veltrane_update(engines[0], abc, sizeof abc);
  expect("no such lane", veltrane_lanes_add(set, VELTRANE_LANES, engines[0], abc, 1) == -1);
  expect("a lane takes a block", veltrane_lanes_add(set, 2, engines[0], counting, 10) == 0);
  expect("a busy lane is refused", veltrane_lanes_add(set, 2, engines[0], counting, 10) == -1);
  expect("the busy lane", veltrane_lanes_busy(set) == 4u);
  veltrane_lanes_free(set);
  veltrane_final(engines[0], out, VELTRANE_DIGEST_SIZE);
  expect_digest("an engine left in a freed lane set", out, ABC_DIGEST);
  veltrane_free(engines[0]);
  veltrane_lanes_free(NULL);
}

int main(void) {
  unkeyed_abc();
  unkeyed_steps();
  keyed_vectors();
  limits();
  null_arguments();
  lanes();
  printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
