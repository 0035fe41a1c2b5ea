// A file system for tests that passes every call through to the real one, counts
// the calls, and fails the one chosen with the error chosen.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "convert/file_system.h"

namespace qv::testing {

class FaultyFileSystem : public FileSystem {
 public:
  // Fails call number `fail_at` (from 1; 0 fails none) with `error`, without making it;
  // when `persistent`, every later call fails too, as on a disk that stays full or broken.
  explicit FaultyFileSystem(int fail_at = 0,
                            std::error_code error = std::make_error_code(std::errc::io_error),
                            bool persistent = false)
      : fail_at_(fail_at), error_(error), persistent_(persistent) {}

  // Returns the names of the calls made so far, in order ("open", "read", "rename", ...);
  // called when no conversion is under way.
  const std::vector<std::string>& calls() const { return calls_; }

  // Runs `action` just before call number `call` (from 1) is made, as another program
  // acting between two calls would.
  void Before(int call, std::function<void()> action) { before_[call] = std::move(action); }

  // Fails, instead of call number `fail_at`, the `ordinal`th call (from 1) named `name`,
  // whichever thread makes it and whatever comes between.
  void FailCall(const std::string& name, int ordinal) {
    fail_name_ = name;
    fail_ordinal_ = ordinal;
  }

  // Makes every write of an output file take `delay` longer, so that calls another thread
  // makes while one is under way come then, and show in misordered().
  void SlowWrites(std::chrono::milliseconds delay) { write_delay_ = delay; }

  // Returns the calls that came while a write was under way (reads and flushes aside,
  // which other threads may make meanwhile), and the writes that came after the output file's
  // close, each as "name while write" or "write after close-output".
  std::vector<std::string> misordered() const;

  // Counts a call named `what`; returns the error when it is the one to fail. Calls may
  // come from several threads (the temporary file is written on one of its own).
  std::error_code Enter(const char* what);

  // Runs `write`, a write of an output file, slowed down by SlowWrites, and notes that it
  // is under way meanwhile.
  std::error_code Writing(const std::function<std::error_code()>& write);

  std::error_code OpenForReading(const std::filesystem::path& name,
                                 std::unique_ptr<InputFile>& file) override;
  std::error_code CreateExclusive(const std::filesystem::path& name,
                                  std::unique_ptr<OutputFile>& file) override;
  std::error_code LinkStatus(const std::filesystem::path& name, FileStatus& status) override;
  std::error_code Remove(const std::filesystem::path& name) override;
  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override;
  std::error_code SyncFolderOf(const std::filesystem::path& name) override;

 private:
  FileSystem& real_ = SystemFileSystem();
  int fail_at_;
  std::error_code error_;
  bool persistent_;
  mutable std::mutex mutex_;  // guards calls_, the write state and misordered_
  std::vector<std::string> calls_;
  std::string fail_name_;  // FailCall's
  int fail_ordinal_ = 0;
  std::map<std::string, int> counts_;  // calls of each name so far
  std::chrono::milliseconds write_delay_{0};
  int writes_under_way_ = 0;
  bool output_closed_ = false;
  std::vector<std::string> misordered_;
  std::map<int, std::function<void()>> before_;
};

}  // namespace qv::testing
