// The part of one or more lists (lists of names, check files) that one of N runs takes when the
// runs share them out by bytes: run K of N takes the K-th of N equal byte ranges of the lists'
// bytes joined, and a record (a name, a line) is the run's whose range holds its first byte. Each
// run reads its own range, never what lies before it, and past its end only to finish its last
// record; the N outputs joined in the order of K are then one run's.
#ifndef DRAVIK_BYTE_RANGE_H
#define DRAVIK_BYTE_RANGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "outcome.h"
#include "platform.h"
#include "shard.h"

// Bytes [begin, end).
struct byte_range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// The K-th of N equal ranges of `size` bytes: [size * (K - 1) / N, size * K / N), rounded down.
byte_range range_of(std::uint64_t size, const tree_shard& range);

// The run whose range holds byte `offset` of `size` bytes; the last run for `size` itself, the
// place of whatever comes after the last byte.
std::uint32_t range_holding(std::uint64_t offset, std::uint64_t size, std::uint32_t count);

// What a run takes of one list among several whose bytes are joined.
struct list_part {
  // The bytes of the list where the run's records begin, counted from the list's first byte.
  byte_range records;
  // The run's range holds the list's first byte (for an empty list, its place): where the list
  // cannot be opened, this run alone tells.
  bool holds_start = false;

  // Whether the run has anything to do with the list at all.
  bool touched() const { return records.begin < records.end || holds_start; }
};

// Each list's part, for lists of `sizes` bytes joined in their order.
std::vector<list_part> parts_of(const std::vector<std::uint64_t>& sizes, const tree_shard& range);

// What a run's range leaves of each list to the runs after it: the bytes from its end.
std::vector<list_part> parts_after(const std::vector<std::uint64_t>& sizes,
                                   const tree_shard& range);

// For a run whose own records gave nothing: whether one run over the whole lists would have given
// something. The first run of a range asks `found_in` of what its range leaves of each list (the
// list's index and its bytes after the range, where there are any), until one has found; any later
// run leaves the verdict to the first, and so counts as having found.
bool found_beyond_range(
    const std::vector<std::uint64_t>& sizes, const tree_shard& range,
    const std::function<bool(std::size_t list, const list_part& after)>& found_in);

// The whole of a file, read from where it stands: standard input or a pipe as much as a file.
constexpr byte_range whole_file{0, std::numeric_limits<std::uint64_t>::max()};

// A file whose records each end with `terminator` (or with the end of the file), read in blocks
// from where a range's first record begins.
struct record_source {
  platform::raw_input file;
  char terminator = '\n';
  // Runs before each read of the file, which may wait for a pipe's writer.
  std::function<void()> before_read;
};

// Hands over, in order, each record of `source` that begins in `records` (terminator left off;
// the last one may lack it), until `on_record` returns false. For `whole_file` the file is read
// from where it stands to its end; for any other range it is first moved to the byte before the
// range (or to its start), and a record that begins before the range is passed over. Past the
// range's end no more is read than its last record needs. Returns how the reading went: cannot_read
// when a read or the move failed, which drops the record it happened in.
read_outcome read_records(const record_source& source, const byte_range& records,
                          const std::function<bool(std::string&& record)>& on_record);

#endif
