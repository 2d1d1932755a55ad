#ifndef DRAVIK_CHECK_MODE_H
#define DRAVIK_CHECK_MODE_H

#include <cstdint>
#include <functional>
#include <string>

#include "check_line.h"
#include "digest.h"
#include "digest_file.h"
#include "outcome.h"
#include "text_reader.h"

using on_check_line =
    std::function<void(line_outcome outcome, const check_entry& entry, const digest& actual)>;

// Verifies every check line of the check file at `path`, in file order, each named file digested
// afresh, and hands each result to `on_line` before the next line is read; writes nothing. A
// named file that cannot be read never counts as ok. Returns how the check file itself was read.
read_outcome verify_check_file(const std::string& path, const on_check_line& on_line);

// Hands every check line of the check file at `path` to `on_entry`, in file order, each as soon as
// it has been read; writes nothing. `before_read`, when given, runs before each read of the file,
// which may wait for a pipe's writer. `offset`, when given, holds the number of bytes of the file
// up to the end of the line handed over. Returns how the check file was read.
read_outcome read_check_file(const std::string& path,
                             const std::function<void(const check_entry& entry)>& on_entry,
                             const std::function<void()>& before_read = {},
                             std::uint64_t* offset = nullptr);

// Hands every piece of the check file at `path` to `on_piece`, in file order, with the check line
// that it holds or null; otherwise as read_check_file.
read_outcome read_check_pieces(
    const std::string& path,
    const std::function<void(const text_piece& piece, const check_entry* entry)>& on_piece,
    const std::function<void()>& before_read = {}, std::uint64_t* offset = nullptr);

// What a check line comes to when its file gave `actual`.
line_outcome judge_check_line(const check_entry& entry, const file_digest& actual);

#endif
