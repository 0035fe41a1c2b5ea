// The real file system, which also records every file opened for reading and calls back
// when that happens: a test looks at the window at the moment a conversion begins.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "convert/file_system.h"

namespace qv::testing {

class WatchedFileSystem final : public FileSystem {
 public:
  std::vector<std::filesystem::path> opened;  // every file opened for reading, in order
  std::function<void()> on_open;              // called as each is opened, before it is

  std::error_code OpenForReading(const std::filesystem::path& name,
                                 std::unique_ptr<InputFile>& file) override {
    opened.push_back(name);
    if (on_open) on_open();
    return real_.OpenForReading(name, file);
  }
  std::error_code CreateExclusive(const std::filesystem::path& name,
                                  std::unique_ptr<OutputFile>& file) override {
    return real_.CreateExclusive(name, file);
  }
  std::error_code LinkStatus(const std::filesystem::path& name, FileStatus& status) override {
    return real_.LinkStatus(name, status);
  }
  std::error_code Remove(const std::filesystem::path& name) override { return real_.Remove(name); }
  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    return real_.Rename(from, to);
  }
  std::error_code SyncFolderOf(const std::filesystem::path& name) override {
    return real_.SyncFolderOf(name);
  }

 private:
  FileSystem& real_ = SystemFileSystem();
};

}  // namespace qv::testing
