// Prints the check value of "abc" through the C++ interface of an installed or embedded engine;
// the README shows the same lines.
#include <veltrane/veltrane.h>

#include <cstdint>
#include <cstdio>

int main() {
  const std::uint8_t data[] = {'a', 'b', 'c'};
  std::uint8_t digest[32];

  veltrane engine;                       // unkeyed: the start every check value uses
  engine.absorb(data, sizeof data);      // any number of times; or step() byte by byte
  engine.finish(digest, sizeof digest);  // 4ACF17D9...B6DF1F32

  for (std::uint8_t byte : digest) std::printf("%02X", byte);
  std::printf("\n");
}
