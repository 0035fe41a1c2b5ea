/*
 * The caller puts ranges in a ring of slots and one thread writes them in ticket order, while a
 * second, started only for a nonzero flush step, syncs the file. One mutex guards the shared
 * counters and the first error, and is released around file calls, so handing over can go on
 * during a write.
 */
#include "convert/write_behind.h"

namespace qv {

std::uint64_t WriteBehind::Hand(const char* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  // Blocks while eight ranges are unfinished: ticket 9 reuses slot 1, so ticket 1 must be done
  // first.
  written_.wait(lock, [this] { return handed_ - done_ < kQueue; });
  ++handed_;
  queue_[handed_ % kQueue] = {data, size};
  if (!thread_.joinable()) {
    stopping_ = false;
    thread_ = std::thread(&WriteBehind::Run, this);
    if (flush_step_ > 0) flusher_ = std::thread(&WriteBehind::Flush, this);
  }
  lock.unlock();
  handed_over_.notify_one();
  return handed_;
}

std::error_code WriteBehind::Wait(std::uint64_t ticket) {
  std::unique_lock lock(mutex_);
  written_.wait(lock, [this, ticket] { return done_ >= ticket; });
  return error_;
}

std::error_code WriteBehind::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return error_;
    stopping_ = true;
  }
  handed_over_.notify_one();
  flush_wanted_.notify_one();
  // Joined without the mutex, which both loops must retake before they can see stopping_ and
  // return.
  thread_.join();
  if (flusher_.joinable()) flusher_.join();
  // Whatever was not begun counts as done with: nothing reads those ranges any more.
  std::lock_guard lock(mutex_);
  done_ = handed_;
  written_.notify_all();
  return error_;
}

void WriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    handed_over_.wait(lock, [this] { return stopping_ || done_ < handed_; });
    if (stopping_) return;
    const Range range = queue_[(done_ + 1) % kQueue];
    const bool failed = static_cast<bool>(error_);
    lock.unlock();
    std::error_code ec;
    if (!failed) ec = file_.Write(range.data, range.size);
    lock.lock();
    if (ec && !error_) error_ = ec;
    // Advances even when the write failed or was skipped; otherwise Wait and a full Hand would
    // block forever.
    ++done_;
    written_.notify_all();
    unflushed_ += range.size;
    if (flush_step_ > 0 && unflushed_ >= flush_step_ && !error_) {
      unflushed_ = 0;
      flush_asked_ = true;
      flush_wanted_.notify_one();
    }
  }
}

void WriteBehind::Flush() {
  std::unique_lock lock(mutex_);
  for (;;) {
    flush_wanted_.wait(lock, [this] { return stopping_ || flush_asked_; });
    if (stopping_) return;
    // Cleared before the sync, so a request made during it causes another; requests made meanwhile
    // merge into one.
    flush_asked_ = false;
    lock.unlock();
    const std::error_code ec = file_.Sync();
    lock.lock();
    if (ec && !error_) {
      error_ = ec;
      written_.notify_all();
    }
  }
}

}  // namespace qv
