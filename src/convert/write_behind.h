// Writing a file on a thread of its own, so that the caller goes on producing the next
// bytes while the system takes the last ones.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "convert/file_system.h"

namespace qv {

// Writes the byte ranges handed to it into one file, in the order handed, on a thread
// started at the first hand-over. After a failed write it writes nothing more and reports
// that failure to every later call. The caller keeps each range unchanged until Wait says
// it is written, and makes no call of the file itself until Wait(Handed()) returned, nor a
// flush until Stop returned. With a flush step, a second thread flushes the file to the
// disk each time that many more bytes were written, beside the writes, so that the disk
// works while the caller goes on and the caller's own last flush has little left; a failed
// flush counts as a failed write.
class WriteBehind {
 public:
  // Writes into `file`, which outlives this object, flushing it every `flush_step` bytes
  // (0: never).
  explicit WriteBehind(OutputFile& file, std::uint64_t flush_step = 0)
      : file_(file), flush_step_(flush_step) {}
  // Drops the writes not yet begun and waits for the one under way, if any.
  ~WriteBehind() { Stop(); }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Hands over `size` bytes at `data` to be written after those handed before; returns
  // the ticket that Wait takes for them.
  std::uint64_t Hand(const char* data, std::size_t size);
  // Returns the ticket of the last range handed over (0 before the first).
  std::uint64_t Handed() const { return handed_; }
  // Waits until the range of `ticket` and every one before it is done with; returns the
  // first failed write's error, if any write failed, whenever it failed.
  std::error_code Wait(std::uint64_t ticket);
  // Drops the writes not yet begun, waits for the write and the flush under way and ends
  // the threads; returns the first failed write's or flush's error, if any.
  std::error_code Stop();

 private:
  // The writing thread's loop: writes each range in turn until told to stop.
  void Run();
  // The flushing thread's loop: flushes the file each time Run asks, until told to stop.
  void Flush();

  // One range handed over.
  struct Range {
    const char* data;
    std::size_t size;
  };
  // The most ranges waiting at once; the caller never has more buffers than this.
  static constexpr std::size_t kQueue = 8;

  OutputFile& file_;
  const std::uint64_t flush_step_;
  std::mutex mutex_;
  std::condition_variable handed_over_;  // a range was handed over, or Stop was called
  std::condition_variable written_;      // a range was done with
  Range queue_[kQueue];                  // ranges done_ + 1 .. handed_, by ticket % kQueue
  std::uint64_t handed_ = 0;             // tickets given out (written by the caller only)
  std::uint64_t done_ = 0;               // ranges written, or dropped after a failure
  std::error_code error_;                // the first failed write's or flush's
  bool stopping_ = false;
  std::uint64_t unflushed_ = 0;  // bytes written since the last flush was asked for
  bool flush_asked_ = false;
  std::condition_variable flush_wanted_;  // a flush was asked for, or Stop was called
  std::thread thread_;
  std::thread flusher_;
};

}  // namespace qv
