// The real file system, which also records every file opened for reading and calls back
// when that happens: a test looks at the window at the moment a conversion begins.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "replace/file_system.h"

namespace qv::testkit {

class WatchedFileSystem final : public FileSystem {
 public:
  std::vector<std::filesystem::path> opened;  // every file opened for reading, in order
  std::function<void()> on_open;              // called as each is opened, before it is

  std::error_code OpenFolder(const std::filesystem::path& name,
                             std::unique_ptr<Folder>& folder) override {
    std::unique_ptr<Folder> real;
    if (auto ec = real_.OpenFolder(name, real)) return ec;
    folder = std::make_unique<WatchedFolder>(*this, name, std::move(real));
    return {};
  }
  std::uint32_t User() override { return real_.User(); }

 private:
  // A folder whose openings for reading are recorded under the name folder/leaf.
  class WatchedFolder final : public Folder {
   public:
    WatchedFolder(WatchedFileSystem& fs, std::filesystem::path name, std::unique_ptr<Folder> real)
        : fs_(fs), name_(std::move(name)), real_(std::move(real)) {}
    std::error_code OpenForReading(const std::filesystem::path& leaf,
                                   std::unique_ptr<InputFile>& file) override {
      fs_.opened.push_back(name_.empty() ? leaf : name_ / leaf);
      if (fs_.on_open) fs_.on_open();
      return real_->OpenForReading(leaf, file);
    }
    std::error_code CreateExclusive(const std::filesystem::path& leaf,
                                    std::unique_ptr<OutputFile>& file) override {
      return real_->CreateExclusive(leaf, file);
    }
    std::error_code LinkStatus(const std::filesystem::path& leaf, FileStatus& status) override {
      return real_->LinkStatus(leaf, status);
    }
    std::error_code Status(const std::filesystem::path& leaf, FileStatus& status) override {
      return real_->Status(leaf, status);
    }
    std::error_code Remove(const std::filesystem::path& leaf) override {
      return real_->Remove(leaf);
    }
    std::error_code Rename(const std::filesystem::path& from,
                           const std::filesystem::path& to) override {
      return real_->Rename(from, to);
    }
    std::error_code Sync() override { return real_->Sync(); }

   private:
    WatchedFileSystem& fs_;
    std::filesystem::path name_;
    std::unique_ptr<Folder> real_;
  };

  FileSystem& real_ = SystemFileSystem();
};

}  // namespace qv::testkit
