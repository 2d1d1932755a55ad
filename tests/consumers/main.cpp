// Prints the check value of "abc" through the C++ interface of an installed or embedded engine.
#include <veltrane/veltrane.h>

#include <cstdint>
#include <cstdio>

int main() {
  const std::uint8_t data[] = {'a', 'b', 'c'};
  std::uint8_t digest[32];

  veltrane engine;
  engine.absorb(data, sizeof data);
  engine.finish(digest, sizeof digest);

  for (std::uint8_t byte : digest) std::printf("%02X", byte);
  std::printf("\n");
}
