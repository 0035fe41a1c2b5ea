/*
 * Wraps a real file system so that a test can number each operation and make a chosen one fail.
 * The file system's methods and those of the files it opens first go through Enter, which records
 * the call, runs whatever action is planned for that number and decides whether to fail. Files
 * opened here are wrapped with a reference back to the same FaultyFileSystem, so reads, writes and
 * renames share one count in the order they happen. A call that passes goes on to the real object,
 * whose own error is returned unchanged.
 */
#include "testing/faulty_file_system.h"

namespace qv::testing {
namespace {

class FaultyInput : public InputFile {
 public:
  FaultyInput(FaultyFileSystem& fs, std::unique_ptr<InputFile> real)
      : fs_(fs), real_(std::move(real)) {}
  std::error_code Stat(FileStatus& status) override {
    if (auto ec = fs_.Enter("fstat")) return ec;
    return real_->Stat(status);
  }
  std::error_code Lock(const std::filesystem::path& name) override {
    if (auto ec = fs_.Enter("lock")) return ec;
    return real_->Lock(name);
  }
  std::error_code Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    if (auto ec = fs_.Enter("read")) return ec;
    return real_->Read(buffer, capacity, got);
  }
  std::error_code ExtendedAttributes(std::vector<ExtendedAttribute>& attributes) override {
    if (auto ec = fs_.Enter("list-attributes")) return ec;
    return real_->ExtendedAttributes(attributes);
  }
  std::error_code Close() override {
    // Unlike the other methods, a close chosen to fail still reaches the real file; the chosen
    // error replaces the real result.
    if (auto ec = fs_.Enter("close-input")) {
      real_->Close();  // a failed close still releases the descriptor
      return ec;
    }
    return real_->Close();
  }

 private:
  // A reference, not a copy, so that calls on this file advance the shared count; the file system
  // must outlive the file.
  FaultyFileSystem& fs_;
  std::unique_ptr<InputFile> real_;
};

class FaultyOutput : public OutputFile {
 public:
  FaultyOutput(FaultyFileSystem& fs, std::unique_ptr<OutputFile> real)
      : fs_(fs), real_(std::move(real)) {}
  std::error_code Write(const char* data, std::size_t size) override {
    if (auto ec = fs_.Enter("write")) return ec;
    return real_->Write(data, size);
  }
  std::error_code Truncate(std::uint64_t size) override {
    if (auto ec = fs_.Enter("truncate")) return ec;
    return real_->Truncate(size);
  }
  std::error_code SetPermissions(const FileStatus& like) override {
    if (auto ec = fs_.Enter("fchmod")) return ec;
    return real_->SetPermissions(like);
  }
  std::error_code SetExtendedAttribute(const ExtendedAttribute& attribute) override {
    if (auto ec = fs_.Enter("set-attribute")) return ec;
    return real_->SetExtendedAttribute(attribute);
  }
  std::error_code Sync() override {
    if (auto ec = fs_.Enter("fsync")) return ec;
    return real_->Sync();
  }
  std::error_code Close() override {
    // The real close is made here too, so the caller sees a failure although the file was closed.
    if (auto ec = fs_.Enter("close-output")) {
      real_->Close();
      return ec;
    }
    return real_->Close();
  }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<OutputFile> real_;
};

}  // namespace

std::error_code FaultyFileSystem::Enter(const char* what) {
  // Recording comes before the test, so the first call is number 1 and a failed call is in the
  // list as well.
  calls_.emplace_back(what);
  const int n = static_cast<int>(calls_.size());
  // The action runs even when this same call is then failed, because the failure is decided below.
  if (auto action = before_.find(n); action != before_.end()) action->second();
  // With fail_at_ 3, call 3 fails and call 4 passes, unless persistent_ is set, when 4 and later
  // fail too. The test for above 0 matters then: without it, 0 with persistent_ would fail every
  // call.
  if (fail_at_ > 0 && (n == fail_at_ || (persistent_ && n > fail_at_))) return error_;
  return {};
}

std::error_code FaultyFileSystem::OpenForReading(const std::filesystem::path& name,
                                                 std::unique_ptr<InputFile>& file) {
  if (auto ec = Enter("open")) return ec;
  std::unique_ptr<InputFile> real;
  if (auto ec = real_.OpenForReading(name, real)) return ec;
  file = std::make_unique<FaultyInput>(*this, std::move(real));
  return {};
}

std::error_code FaultyFileSystem::CreateExclusive(const std::filesystem::path& name,
                                                  std::unique_ptr<OutputFile>& file) {
  // Failing here leaves nothing on the disk and `file` untouched.
  if (auto ec = Enter("create")) return ec;
  std::unique_ptr<OutputFile> real;
  if (auto ec = real_.CreateExclusive(name, real)) return ec;
  file = std::make_unique<FaultyOutput>(*this, std::move(real));
  return {};
}

std::error_code FaultyFileSystem::LinkStatus(const std::filesystem::path& name,
                                             FileStatus& status) {
  if (auto ec = Enter("lstat")) return ec;
  return real_.LinkStatus(name, status);
}

std::error_code FaultyFileSystem::Remove(const std::filesystem::path& name) {
  if (auto ec = Enter("remove")) return ec;
  return real_.Remove(name);
}

std::error_code FaultyFileSystem::Rename(const std::filesystem::path& from,
                                         const std::filesystem::path& to) {
  if (auto ec = Enter("rename")) return ec;
  return real_.Rename(from, to);
}

std::error_code FaultyFileSystem::SyncFolderOf(const std::filesystem::path& name) {
  if (auto ec = Enter("flush-folder")) return ec;
  return real_.SyncFolderOf(name);
}

}  // namespace qv::testing
