// A file system for tests that passes every call through to the real one, counts
// the calls, and fails the one chosen with the error chosen.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "replace/file_system.h"

namespace qv::testkit {

class FaultyFileSystem : public FileSystem {
 public:
  // Fails call number `fail_at` (from 1; 0 fails none) with `error`, without making it;
  // when `persistent`, every later call fails too, as on a disk that stays full or broken.
  explicit FaultyFileSystem(int fail_at = 0,
                            std::error_code error = std::make_error_code(std::errc::io_error),
                            bool persistent = false)
      : fail_at_(fail_at), error_(error), persistent_(persistent) {}

  // Returns the names of the calls made so far, in order ("open-folder", "open", "read",
  // "rename", ...).
  const std::vector<std::string>& calls() const { return calls_; }

  // Runs `action` just before call number `call` (from 1) is made, as another program
  // acting between two calls would.
  void Before(int call, std::function<void()> action) { before_[call] = std::move(action); }

  // Counts a call named `what`; returns the error when it is the one to fail.
  std::error_code Enter(const char* what);

  std::error_code OpenFolder(const std::filesystem::path& name,
                             std::unique_ptr<Folder>& folder) override;
  std::uint32_t User() override { return real_.User(); }

 private:
  FileSystem& real_ = SystemFileSystem();
  int fail_at_;
  std::error_code error_;
  bool persistent_;
  std::vector<std::string> calls_;
  std::map<int, std::function<void()>> before_;
};

}  // namespace qv::testkit
