// The part of a tree's work that one of N runs of dravik-tree takes, so that N machines can share
// one tree. Which part a file belongs to is a fixed function of its path's bytes as printed, the
// same on every platform, build and version: runs with different -j, on different systems, agree
// on who does what as long as they spell the PATH alike.
#ifndef DRAVIK_TREE_SHARD_H
#define DRAVIK_TREE_SHARD_H

#include <cstdint>
#include <optional>
#include <string>

// Shard `number` of `count`, 1 <= number <= count. One of one holds every path.
struct tree_shard {
  std::uint32_t number = 1;
  std::uint32_t count = 1;
};

// The most shards that --shard takes: each run walks the whole tree, so beyond this the walks cost
// more than the digests that are shared out.
constexpr std::uint32_t most_shards = 100000;

// 64-bit FNV-1a: offset basis CBF29CE484222325, prime 100000001B3, each byte XORed in, then
// multiplied, modulo 2^64.
std::uint64_t fnv1a_64(const std::string& bytes);

// FNV-1a of the path, then the 64-bit finalizer of MurmurHash3 (shift 33, multiply by
// FF51AFD7ED558CCD, shift 33, multiply by C4CEB9FE1A85EC53, shift 33), so that every bit of every
// byte counts for every count: FNV-1a alone, modulo a power of two, sees only the low bits of each
// byte, and puts any two paths made of the same bytes in the same half.
std::uint64_t shard_hash(const std::string& path);

// 1 + shard_hash(path) modulo `count`.
std::uint32_t shard_of(const std::string& path, std::uint32_t count);

bool holds(const tree_shard& shard, const std::string& path);

// Reads "K/N": two decimal numbers (read_decimal, leading zeros allowed as -j allows them),
// 1 <= K <= N <= most_shards, and nothing else. Refuses anything else.
std::optional<tree_shard> parse_shard(const char* text);

#endif
