// What a fuzz target asserts. Unlike assert() it holds in optimised builds too.
#ifndef DRAVIK_FUZZ_CHECK_H
#define DRAVIK_FUZZ_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Ends the process with a message when `ok` is false, so that libFuzzer keeps the input and the
// replay test fails.
inline void fuzz_require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#endif
