/*
 * Gathers a large directory's files twice, in listing order and in walk order, and submits each
 * gathering as a job once it is full or other work must follow it. Both jobs reach the same
 * listed_file objects.
 */
#include "listed_runs.h"

std::shared_ptr<listed_file> listed_runs::add_listed(const std::string& path,
                                                     const walked_file& where) {
  if (listed_ && listed_->directory != where.directory) {
    submit_listed();
  }
  if (!listed_) {
    listed_ = std::make_shared<listed_files>();
    listed_->directory = where.directory;
  }
  listed_file& file = listed_->files[listed_->count++];
  file.run = listed_.get();
  file.path = path;
  file.name_at = where.name_at;
  // Points at the file, and keeps its whole run.
  std::shared_ptr<listed_file> taken(listed_, &file);
  // The 64th file takes index 63 and sends the run off, so the index never passes the array.
  // `taken` is made before that, as submitting gives up `listed_`.
  if (listed_->count == listed_files::most) {
    submit_listed();
  }
  return taken;
}

void listed_runs::add_in_order(const std::shared_ptr<listed_file>& taken) {
  submit_listed();
  in_order_.push_back(taken);
  if (in_order_.size() == most_in_order) {
    submit_in_order();
  }
}

void listed_runs::submit(tree_job&& job) {
  submit_in_order();
  submit_(std::move(job));
}

void listed_runs::hand_over() {
  submit_listed();
  submit_in_order();
  hand_over_();
}

void listed_runs::submit_in_order() {
  if (in_order_.empty()) {
    return;
  }
  submit_(report_listed_job{std::move(in_order_)});
  in_order_.clear();
}

void listed_runs::submit_listed() {
  if (!listed_) {
    return;
  }
  submit_(digest_listed_job{std::move(listed_)});
  // Its files are digested one after another: a worker should begin at once.
  hand_over_();
}
