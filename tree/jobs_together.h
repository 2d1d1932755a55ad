// A worker's batch done several jobs at once: the files that its jobs digest share the engine's
// lanes, each lane holding one file and a block of it. A round reads the next block of each file
// whose lane is free and absorbs them all together; a file that ends is finished and its lane
// given the next file, so that a small file waits for no more than one block of each other file.
// Each job is told done as its last file ends, in whatever order that is; the writer still
// reports in the jobs' order.
//
// Memory: one block of read_block_size for each lane, so veltrane_lanes::count blocks (64 KiB) a
// worker, besides the engines of the files held. A file held is a descriptor held: where the
// limit of open files leaves no room, each worker holds one file, as it did before lanes.
#ifndef DRAVIK_JOBS_TOGETHER_H
#define DRAVIK_JOBS_TOGETHER_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "ordered_work.h"
#include "platform.h"
#include "progress_meter.h"
#include "tree_job.h"

// As do_job does each job of the feed, until the feed has none left, holding up to `most_files`
// files (at most veltrane_lanes::count) at once.
void do_jobs_together(ordered_work<tree_job>::feed& jobs,
                      const std::vector<platform::file_identity>& never_recorded,
                      std::atomic<std::uint64_t>& bytes_read, progress_line& progress,
                      unsigned most_files);

#endif
