#include "jobs_together.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <variant>

#include "check_mode.h"
#include "digest_file.h"
#include "open_input.h"
#include "out_of_resources.h"
#include "read_block.h"
#include "record_walked_file.h"
#include "veltrane/veltrane_lanes.h"
#include "walk_platform.h"

namespace {

constexpr unsigned lane_count = veltrane_lanes::count;

// A job whose files are held in lanes: done once every file it took has ended. A run of listed
// files takes its files one by one, as lanes come free.
struct job_in_lanes {
  tree_job* job = nullptr;
  std::size_t next_listed = 0;
  unsigned files_held = 0;
  bool all_taken = false;
};

// A file in a lane, and where its digest goes: a check line's result, or a path record.
struct held_file {
  job_in_lanes* owner = nullptr;
  const std::string* path = nullptr;
  verify_job* verified = nullptr;
  path_record* recorded = nullptr;
  platform::raw_input file{};
  std::unique_ptr<engine_block> engine;
  // Bytes of the lane's block read and not yet given to the lane.
  std::size_t ready = 0;
  bool in_lane = false;
};

class jobs_together {
 public:
  jobs_together(ordered_work<tree_job>::feed& jobs,
                const std::vector<platform::file_identity>& never_recorded,
                std::atomic<std::uint64_t>& bytes_read, progress_line& progress,
                unsigned most_files)
      : jobs_(jobs),
        never_recorded_(never_recorded),
        bytes_read_(bytes_read),
        progress_(progress),
        most_files_(std::min(most_files, lane_count)) {}

  void run() {
    for (;;) {
      for (unsigned i = 0; i < most_files_; ++i) {
        if (held_[i].owner == nullptr && !take_file(held_[i])) {
          break;
        }
      }
      if (!holds_any()) {
        return;
      }
      // A file that ends frees its lane: it is given the next file before the others go on.
      if (read_blocks()) {
        absorb_blocks();
      }
    }
  }

 private:
  bool holds_any() const {
    for (const held_file& lane : held_) {
      if (lane.owner != nullptr) {
        return true;
      }
    }
    return false;
  }

  // Gives the free `lane` the next file to digest: of the run of listed files being taken, or of
  // the next job. Jobs without a file to digest are done on the way. False when the feed is empty.
  bool take_file(held_file& lane) {
    for (;;) {
      if (listing_ != nullptr) {
        if (take_listed(lane)) {
          return true;
        }
        continue;
      }
      tree_job* job = jobs_.take();
      if (job == nullptr) {
        return false;
      }
      if (take_job(*job, lane)) {
        return true;
      }
    }
  }

  // True when `job` has a file to digest, now in `lane`; otherwise the job is done, or is a run of
  // listed files, now being taken.
  bool take_job(tree_job& job, held_file& lane) {
    if (record_job* record = std::get_if<record_job>(&job)) {
      return open_record(job, record->path, record->where, record->recorded, lane);
    }
    if (new_file_job* found = std::get_if<new_file_job>(&job)) {
      return open_record(job, found->path, found->where, found->recorded, lane);
    }
    if (verify_job* verify = std::get_if<verify_job>(&job)) {
      // A check line may name a FIFO or a device, whose opening and reads may wait for a writer:
      // it is done alone, once the files held have ended, so that they do not wait with it.
      // A line with a note is judged with its file's stamps around the reading, alone.
      if (verify->note) {
        do_job(job, never_recorded_, false, bytes_read_, progress_);
        jobs_.done(job);
        return false;
      }
      // In an audit, one look before opening tells both whether the line names a FIFO or a
      // device and whether a walk would find its file.
      platform::entry_kind seen = platform::entry_kind::missing;
      platform::file_identity identity;
      const bool looked = verify->audited != nullptr &&
                          platform::look_at_entry(verify->entry.path, false, seen, identity);
      const bool special =
          looked ? seen == platform::entry_kind::special ||
                       (seen == platform::entry_kind::link &&
                        platform::look_up(verify->entry.path) == platform::entry_kind::special)
                 : holds_any() &&
                       platform::look_up(verify->entry.path) == platform::entry_kind::special;
      if (holds_any() && special) {
        while (holds_any()) {
          if (read_blocks()) {
            absorb_blocks();
          }
        }
        do_job(job, never_recorded_, false, bytes_read_, progress_);
        jobs_.done(job);
        return false;
      }
      judge_gone(*verify, looked ? &seen : nullptr);
      show(&verify->entry.path);
      platform::raw_input file{};
      if (!open_input(verify->entry.path, file)) {
        show_another();
        verify->actual = file_digest{};
        verify->verified = judge_check_line(verify->entry, verify->actual);
        jobs_.done(job);
        return false;
      }
      hold(lane, *new_owner(job, true), verify->entry.path, file);
      lane.verified = verify;
      return true;
    }
    if (std::holds_alternative<digest_listed_job>(job) ||
        std::holds_alternative<report_listed_job>(job)) {
      listing_ = new_owner(job, false);
      return false;
    }
    do_job(job, never_recorded_, false, bytes_read_, progress_);
    jobs_.done(job);
    return false;
  }

  bool open_record(tree_job& job, const std::string& path, const walked_file& where,
                   path_record& recorded, held_file& lane) {
    platform::raw_input file{};
    show(&path);
    if (!open_walked_to_record(path, where.directory, where.name_at, never_recorded_, recorded,
                               file)) {
      show_another();
      jobs_.done(job);
      return false;
    }
    hold(lane, *new_owner(job, true), path, file);
    lane.recorded = &recorded;
    return true;
  }

  // The next file of the run being taken, into `lane`, unless another job has taken it. False
  // when there was none to digest; the run is taken whole once it has no more.
  bool take_listed(held_file& lane) {
    job_in_lanes& owner = *listing_;
    listed_file* next = nullptr;
    if (digest_listed_job* run = std::get_if<digest_listed_job>(owner.job)) {
      if (owner.next_listed < run->run->count) {
        next = &run->run->files[owner.next_listed];
      }
    } else {
      const report_listed_job& in_order = std::get<report_listed_job>(*owner.job);
      if (owner.next_listed < in_order.in_order.size()) {
        next = in_order.in_order[owner.next_listed].get();
      }
    }
    if (next == nullptr) {
      listing_ = nullptr;
      owner.all_taken = true;
      end_if_done(owner);
      return false;
    }
    ++owner.next_listed;
    if (next->taken.exchange(true)) {
      return false;
    }
    platform::raw_input file{};
    show(&next->path);
    if (!open_walked_to_record(next->path, next->run->directory, next->name_at, never_recorded_,
                               next->recorded, file)) {
      show_another();
      return false;
    }
    hold(lane, owner, next->path, file);
    lane.recorded = &next->recorded;
    return true;
  }

  job_in_lanes* new_owner(tree_job& job, bool all_taken) {
    for (job_in_lanes& owner : owners_) {
      if (owner.job == nullptr) {
        owner = job_in_lanes{&job, 0, 0, all_taken};
        return &owner;
      }
    }
    // Each lane's file has one owner, and one more run may be taking its files.
    std::abort();
  }

  void hold(held_file& lane, job_in_lanes& owner, const std::string& path,
            platform::raw_input file) {
    lane.engine.reset(new (std::nothrow) engine_block());
    if (!lane.engine) {
      platform::close_raw_input(file);
      report_out_of_memory();
    }
    lane.owner = &owner;
    lane.path = &path;
    lane.file = file;
    ++owner.files_held;
  }

  // The progress line names the file opened last, from before its opening, which may wait (a
  // FIFO's writer, a slow disk), and then, as that one ends, another of the files held.
  void show(const std::string* path) {
    shown_ = path;
    if (path != nullptr) {
      progress_.begin(*path);
    } else {
      progress_.end();
    }
  }

  // Reads the next block of each file that has none in its lane; ends the files that end. False
  // when one ended, so that its lane is filled first.
  bool read_blocks() {
    bool none_ended = true;
    for (unsigned i = 0; i < lane_count; ++i) {
      held_file& lane = held_[i];
      if (lane.owner == nullptr || lane.in_lane || lane.ready > 0) {
        continue;
      }
      const std::ptrdiff_t got =
          platform::read_raw_input(lane.file, blocks_[i].data(), blocks_[i].size());
      if (got <= 0) {
        end_file(lane, got == 0);
        none_ended = false;
        continue;
      }
      lane.ready = static_cast<std::size_t>(got);
      bytes_read_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    }
    return none_ended;
  }

  // Absorbs the blocks read until a lane is done. One file alone, with no lane busy, goes through
  // its engine's own loop, which is faster for one.
  void absorb_blocks() {
    unsigned ready = 0;
    unsigned last = 0;
    for (unsigned i = 0; i < lane_count; ++i) {
      if (held_[i].ready > 0) {
        ++ready;
        last = i;
      }
    }
    if (ready == 1 && lanes_.busy() == 0) {
      held_file& lane = held_[last];
      lane.engine->engine.absorb(blocks_[last].data(), lane.ready);
      lane.ready = 0;
      return;
    }
    for (unsigned i = 0; i < lane_count; ++i) {
      held_file& lane = held_[i];
      if (lane.ready > 0) {
        lanes_.add(i, lane.engine->engine, blocks_[i].data(), lane.ready);
        lane.ready = 0;
        lane.in_lane = true;
      }
    }
    const unsigned done = lanes_.absorb();
    for (unsigned i = 0; i < lane_count; ++i) {
      if ((done >> i & 1U) != 0) {
        held_[i].in_lane = false;
      }
    }
  }

  // The file in `lane` has been read to its end, or could not be read on: its digest goes where
  // its job wants it, and the lane is free.
  void end_file(held_file& lane, bool read_to_end) {
    file_digest actual;
    if (read_to_end) {
      lane.engine->engine.finish(actual.value.data(), digest_size);
      actual.outcome = read_outcome::read;
    } else {
      actual.outcome = read_outcome::cannot_read;
    }
    platform::close_raw_input(lane.file);
    lane.engine.reset();
    if (lane.verified != nullptr) {
      lane.verified->actual = actual;
      lane.verified->verified = judge_check_line(lane.verified->entry, actual);
    } else {
      take_walked_digest(*lane.recorded, actual);
    }
    job_in_lanes& owner = *lane.owner;
    const std::string* path = lane.path;
    lane = held_file{};
    // Before the job is told done: the writer may then report it and let its path go, which the
    // progress line must no longer name.
    if (shown_ == path) {
      show_another();
    }
    --owner.files_held;
    end_if_done(owner);
  }

  void show_another() {
    const std::string* other = nullptr;
    for (const held_file& held : held_) {
      if (held.owner != nullptr) {
        other = held.path;
      }
    }
    show(other);
  }

  void end_if_done(job_in_lanes& owner) {
    if (owner.all_taken && owner.files_held == 0) {
      jobs_.done(*owner.job);
      owner = job_in_lanes{};
    }
  }

  ordered_work<tree_job>::feed& jobs_;
  const std::vector<platform::file_identity>& never_recorded_;
  std::atomic<std::uint64_t>& bytes_read_;
  progress_line& progress_;
  const unsigned most_files_;
  veltrane_lanes lanes_;
  std::array<held_file, lane_count> held_;
  std::array<job_in_lanes, lane_count + 1> owners_;
  // The run of listed files whose files are being taken, if any.
  job_in_lanes* listing_ = nullptr;
  const std::string* shown_ = nullptr;
  std::array<std::array<unsigned char, read_block_size>, lane_count> blocks_;
};

}  // namespace

void do_jobs_together(ordered_work<tree_job>::feed& jobs,
                      const std::vector<platform::file_identity>& never_recorded,
                      std::atomic<std::uint64_t>& bytes_read, progress_line& progress,
                      unsigned most_files) {
  std::unique_ptr<jobs_together> together(
      new (std::nothrow) jobs_together(jobs, never_recorded, bytes_read, progress, most_files));
  if (!together) {
    report_out_of_memory();
  }
  together->run();
}
