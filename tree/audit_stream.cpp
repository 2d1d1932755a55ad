/*
 * Notes where ascending check lines lie in their files, then merges them with the walk's paths to
 * tell which files are named. begin_check_file and add_line come first and record runs as
 * positions in files_, putting the other paths into kept_. names then moves one run_reader per run
 * forward as the walk ascends, and start_runs rewinds them when it goes back. A reader that finds
 * its file changed calls lose, after which names answers true.
 */
#include "audit_stream.h"

#include <optional>
#include <utility>

#include "check_line.h"
#include "open_input.h"
#include "path_spelling.h"
#include "platform.h"
#include "text_reader.h"

namespace {

// The spelling by which the paths of check lines and of the walk are compared: most are their own.
const std::string& compared(const std::string& path, std::string& spelling) {
  if (is_lexical_spelling(path)) {
    return path;
  }
  spelling = lexical_spelling(path);
  return spelling;
}

}  // namespace

// The paths of one run, read again from its check files by the rules they were read by first.
class audit_stream::run_reader {
 public:
  run_reader(audit_stream& stream, const run& where)
      : stream_(stream),
        files_(stream.files_),
        file_(where.file),
        skip_(where.first_line),
        left_(where.lines) {
    advance();
  }
  ~run_reader() { close(); }
  run_reader(const run_reader&) = delete;
  run_reader& operator=(const run_reader&) = delete;

  // The run's current path; none once it has ended.
  bool ended() const { return ended_; }
  const std::string& path() const { return path_; }

  void advance() {
    while (left_ > 0 && file_ < files_.size()) {
      if (!reader_) {
        if (files_[file_].streamed_lines == 0) {
          next_file();
          continue;
        }
        platform::raw_input input;
        if (!open_input(files_[file_].path, input)) {
          lose_file();
          continue;
        }
        // The reader takes the input before its identity is checked, so that lose_file closes it
        // through close instead of leaving it open.
        reader_.emplace(input);
        taken_ = 0;
        if (!platform::same_file(platform::input_identity(input), files_[file_].identity)) {
          lose_file();
          continue;
        }
      }
      // Check lines past this count went to kept_, so they are not read as part of a run.
      if (taken_ == files_[file_].streamed_lines) {
        next_file();
        continue;
      }
      if (!read_entry()) {
        lose_file();
        continue;
      }
      // Skipped lines count in taken_ but not against left_: with first_line 2, two check lines
      // are passed and the third is yielded.
      if (skip_ > 0) {
        --skip_;
        continue;
      }
      --left_;
      return;
    }
    close();
    ended_ = true;
  }

 private:
  // The next check line of the open file into `path_`; false at its end.
  bool read_entry() {
    text_piece piece;
    while (read_text_line(*reader_, piece) == read_status::piece) {
      std::optional<check_entry> entry = parse_check_line(piece.text, piece.length);
      if (entry) {
        ++taken_;
        path_ = std::move(entry->path);
        if (!is_lexical_spelling(path_)) {
          path_ = lexical_spelling(path_);
        }
        return true;
      }
    }
    return false;
  }

  // A file that cannot be opened again, is another file now, or ends before the lines it gave at
  // first, is lost to the audit; its part of the run is left out.
  void lose_file() {
    stream_.lose(file_);
    next_file();
  }

  void next_file() {
    close();
    ++file_;
    skip_ = 0;
  }

  void close() {
    if (reader_) {
      platform::close_raw_input(reader_->file);
      reader_.reset();
    }
  }

  audit_stream& stream_;
  const std::vector<check_file>& files_;
  std::size_t file_;
  std::uint64_t skip_;
  std::uint64_t left_;
  std::optional<text_reader> reader_;
  std::uint64_t taken_ = 0;
  std::string path_;
  bool ended_ = false;
};

// Defined here because readers_ owns run_reader objects, and destroying them needs the complete
// type, which the header lacks.
audit_stream::audit_stream() = default;
audit_stream::~audit_stream() = default;

void audit_stream::begin_check_file(const std::string& path) {
  files_.push_back({path, platform::identify(path), 0, false});
  std::uint64_t size = 0;
  streaming_file_ = !runs_full_ && platform::regular_file_size(path, size);
}

void audit_stream::add_line(const std::string& line_path) {
  std::string spelling;
  const std::string& path = compared(line_path, spelling);
  if (streaming_file_ && (runs_.empty() || path < last_streamed_)) {
    if (runs_.size() == most_streamed_runs) {
      runs_full_ = true;
      streaming_file_ = false;
    } else {
      runs_.push_back({files_.size() - 1, files_.back().streamed_lines, 0});
    }
  }
  if (!streaming_file_) {
    kept_.insert(path);
    return;
  }
  ++runs_.back().lines;
  ++files_.back().streamed_lines;
  last_streamed_ = path;
}

bool audit_stream::names(const std::string& walked_path) {
  std::string spelling;
  const std::string& walked = compared(walked_path, spelling);
  bool named = false;
  if (!runs_.empty()) {
    if (!walked_any_ || walked < last_walked_) {
      start_runs();
    }
    walked_any_ = true;
    last_walked_ = walked;
    for (const std::unique_ptr<run_reader>& reader : readers_) {
      // A reader waits at the first path not less than the walk's, so asking again for the same
      // path still matches. In a run of a, c, d, asking for b stops at c without a match; asking
      // for c then matches.
      while (!reader->ended() && reader->path() < walked) {
        reader->advance();
      }
      named = named || (!reader->ended() && reader->path() == walked);
    }
  }
  // lost_any_ is read after the readers have moved, since moving them may be what finds a file
  // lost.
  return named || lost_any_ || kept_.count(walked) != 0;
}

void audit_stream::lose(std::size_t file) {
  lost_any_ = true;
  if (!files_[file].lost) {
    files_[file].lost = true;
    lost_.push_back(files_[file].path);
  }
}

std::vector<std::string> audit_stream::take_lost() {
  return std::move(lost_);
}

void audit_stream::start_runs() {
  // The old readers close their files before new ones are opened. The first walked path is not a
  // return, so the runs are reopened on 16 returns and the 17th moves them to kept_.
  readers_.clear();
  if (walked_any_ && ++walk_returns_ > most_walk_returns) {
    keep_runs();
    return;
  }
  readers_ = open_runs();
}

void audit_stream::keep_runs() {
  for (const std::unique_ptr<run_reader>& reader : open_runs()) {
    for (; !reader->ended(); reader->advance()) {
      kept_.insert(reader->path());
    }
  }
  // With no runs left, names skips the merge and answers from kept_ and lost_any_.
  runs_.clear();
}

std::vector<std::unique_ptr<audit_stream::run_reader>> audit_stream::open_runs() {
  std::vector<std::unique_ptr<run_reader>> readers;
  readers.reserve(runs_.size());
  for (const run& where : runs_) {
    readers.push_back(std::make_unique<run_reader>(*this, where));
  }
  return readers;
}
