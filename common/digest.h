// The 32-byte check value of a file and the constants of its written form.
#ifndef DRAVIK_DIGEST_H
#define DRAVIK_DIGEST_H

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t digest_size = 32;
constexpr std::size_t digest_hex_digits = 2 * digest_size;

using digest = std::array<std::uint8_t, digest_size>;

#endif
