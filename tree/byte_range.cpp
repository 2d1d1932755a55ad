/*
 * Cuts the joined bytes of several lists into ranges and reads the records that begin in one of
 * them. range_of takes a range's ends from share_end, parts_of turns them into offsets within each
 * list, and read_records reads the records of one such range. range_holding searches the same
 * ends, so it agrees with range_of on which run holds a byte.
 */
#include "byte_range.h"

#include <algorithm>
#include <cstring>

#include "list_input.h"
#include "read_block.h"

namespace {

// size * number / count, rounded down, without overflow for any size: the remainder's product is
// below count * count.
std::uint64_t share_end(std::uint64_t size, std::uint32_t number, std::uint32_t count) {
  // For 10 bytes in 3 ranges the ends are 3, 6 and 10, the last being 3 * 3 + 1 * 3 / 3. Number 0
  // gives 0, where the first range begins.
  return size / count * number + size % count * number / count;
}

std::uint64_t clamp_to(std::uint64_t offset, std::uint64_t from, std::uint64_t size) {
  // An offset before the list becomes 0, which also keeps the subtraction from wrapping. For a
  // list of 50 bytes placed at 100, offsets 80, 120 and 200 become 0, 20 and 50.
  return offset <= from ? 0 : std::min(offset - from, size);
}

// Past the range's end the reads are this small, so that finishing the last record reads little
// that belongs to the next range.
constexpr std::size_t tail_read_size = 256;

}  // namespace

byte_range range_of(std::uint64_t size, const tree_shard& range) {
  return {share_end(size, range.number - 1, range.count),
          share_end(size, range.number, range.count)};
}

std::uint32_t range_holding(std::uint64_t offset, std::uint64_t size, std::uint32_t count) {
  // The first run whose range ends after `offset`.
  std::uint32_t low = 1;
  std::uint32_t high = count;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    // Strictly greater, since ends are exclusive; this also passes by empty ranges. With 2 bytes
    // and 3 runs the ends are 0, 1 and 2, so byte 0 belongs to run 2.
    if (share_end(size, middle, count) > offset) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

std::vector<list_part> parts_of(const std::vector<std::uint64_t>& sizes, const tree_shard& range) {
  std::uint64_t total = 0;
  for (const std::uint64_t size : sizes) {
    total += size;
  }
  const byte_range mine = range_of(total, range);
  std::vector<list_part> parts;
  std::uint64_t at = 0;
  for (const std::uint64_t size : sizes) {
    list_part part;
    // With lists of 4 and 6 bytes and two runs, run 1 has joined bytes [0, 5), so [0, 4) of the
    // first list and [0, 1) of the second; run 2 gets the empty [4, 4) and then [1, 6).
    part.records = {clamp_to(mine.begin, at, size), clamp_to(mine.end, at, size)};
    part.holds_start = range_holding(at, total, range.count) == range.number;
    parts.push_back(part);
    at += size;
  }
  return parts;
}

std::vector<list_part> parts_after(const std::vector<std::uint64_t>& sizes,
                                   const tree_shard& range) {
  std::vector<list_part> parts = parts_of(sizes, range);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].records = {parts[i].records.end, sizes[i]};
    parts[i].holds_start = false;
  }
  return parts;
}

bool found_beyond_range(
    const std::vector<std::uint64_t>& sizes, const tree_shard& range,
    const std::function<bool(std::size_t list, const list_part& after)>& found_in) {
  if (range.count == 1) {
    return false;
  }
  if (range.number > 1) {
    return true;
  }
  const std::vector<list_part> after = parts_after(sizes, range);
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].records.begin < after[i].records.end && found_in(i, after[i])) {
      return true;
    }
  }
  return false;
}

read_outcome read_records(const record_source& source, const byte_range& records,
                          const std::function<bool(std::string&& record)>& on_record) {
  if (records.begin >= records.end) {
    return read_outcome::read;
  }
  // The byte before the range tells whether a record begins at its first byte.
  std::uint64_t position = records.begin > 0 ? records.begin - 1 : 0;
  const bool whole = records.begin == whole_file.begin && records.end == whole_file.end;
  if (!whole && !platform::seek_raw_input(source.file, position)) {
    return read_outcome::cannot_read;
  }
  // If the byte before the range is a terminator, passing over ends at once and the record at the
  // range's first byte is kept.
  bool passing_over = records.begin > 0;
  bool in_record = false;
  std::string record;
  char buffer[read_block_size];
  for (;;) {
    if (!passing_over && !in_record && position >= records.end) {
      return read_outcome::read;
    }
    const std::size_t size = position < records.end
                                 ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                       sizeof buffer, records.end - position))
                                 : tail_read_size;
    if (source.before_read) {
      source.before_read();
    }
    const std::ptrdiff_t got = platform::read_raw_input(source.file, buffer, size);
    if (got < 0) {
      return read_outcome::cannot_read;
    }
    if (got == 0) {
      // A file that ends with a terminator leaves in_record false, so no empty record is added
      // after its last one.
      if (in_record) {
        on_record(std::move(record));
      }
      return read_outcome::read;
    }
    const char* at = buffer;
    const char* const filled = buffer + got;
    while (at < filled) {
      const char* end = static_cast<const char*>(
          std::memchr(at, source.terminator, static_cast<std::size_t>(filled - at)));
      if (passing_over) {
        if (end == nullptr) {
          break;
        }
        passing_over = false;
        at = end + 1;
        continue;
      }
      if (!in_record) {
        // position stays the offset of buffer[0] until the whole block is done, so this sum is
        // where the record's first byte lies.
        if (position + static_cast<std::uint64_t>(at - buffer) >= records.end) {
          return read_outcome::read;
        }
        in_record = true;
      }
      record.append(at, end == nullptr ? filled : end);
      if (end == nullptr) {
        break;
      }
      in_record = false;
      if (!on_record(std::move(record))) {
        return read_outcome::read;
      }
      // The callback may have moved the string's contents away; clearing it gives the next record
      // a known empty start.
      record.clear();
      at = end + 1;
    }
    position += static_cast<std::uint64_t>(got);
  }
}
