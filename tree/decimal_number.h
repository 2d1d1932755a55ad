// The numbers of dravik-tree's command line, -j and --shard alike.
#ifndef DRAVIK_TREE_DECIMAL_NUMBER_H
#define DRAVIK_TREE_DECIMAL_NUMBER_H

#include <cstdint>
#include <optional>

// The decimal digits from `begin` to `end` as a number of 0 to `most`: at least one digit and
// nothing else, no sign or space. Leading zeros are passed over, however many, so that no spelling
// of a number in range is refused, and none out of range can wrap around into it.
std::optional<std::uint32_t> read_decimal(const char* begin, const char* end, std::uint32_t most);

#endif
