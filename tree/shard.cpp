/*
 * Maps a path to one of `count` shards by hashing its bytes, and reads the K/N text that picks a
 * shard.
 */
#include "shard.h"

#include <cstring>

#include "decimal_number.h"

std::uint64_t fnv1a_64(const std::string& bytes) {
  std::uint64_t hash = 0xCBF29CE484222325;
  for (const char c : bytes) {
    // Without the cast, a byte above 7F would be sign-extended where char is signed, and the hash
    // would differ between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3;
  }
  return hash;
}

std::uint64_t shard_hash(const std::string& path) {
  std::uint64_t hash = fnv1a_64(path);
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCD;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53;
  hash ^= hash >> 33;
  return hash;
}

std::uint32_t shard_of(const std::string& path, std::uint32_t count) {
  return 1 + static_cast<std::uint32_t>(shard_hash(path) % count);
}

bool holds(const tree_shard& shard, const std::string& path) {
  return shard.count == 1 || shard_of(path, shard.count) == shard.number;
}

std::optional<tree_shard> parse_shard(const char* text) {
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> number = read_decimal(text, slash, most_shards);
  const std::optional<std::uint32_t> count =
      read_decimal(slash + 1, slash + 1 + std::strlen(slash + 1), most_shards);
  // K >= 1 and K <= N together also rule out N = 0, by which shard_of would divide.
  if (!number || !count || *number < 1 || *number > *count) {
    return std::nullopt;
  }
  return tree_shard{*number, *count};
}
