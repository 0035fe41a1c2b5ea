#include "testing/faulty_file_system.h"

namespace qv::testkit {
namespace {

class FaultyInput : public InputFile {
 public:
  FaultyInput(FaultyFileSystem& fs, std::unique_ptr<InputFile> real)
      : fs_(fs), real_(std::move(real)) {}
  std::error_code Stat(FileStatus& status) override {
    if (auto ec = fs_.Enter("fstat")) return ec;
    return real_->Stat(status);
  }
  std::error_code Lock() override {
    if (auto ec = fs_.Enter("lock")) return ec;
    return real_->Lock();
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
  std::error_code SetOwner(const FileStatus& like, InputFile& source) override {
    if (auto ec = fs_.Enter("chown")) return ec;
    return real_->SetOwner(like, source);
  }
  std::error_code SetExtendedAttribute(const ExtendedAttribute& attribute) override {
    if (auto ec = fs_.Enter("set-attribute")) return ec;
    return real_->SetExtendedAttribute(attribute);
  }
  std::error_code ClearAccessList() override {
    if (auto ec = fs_.Enter("clear-access-list")) return ec;
    return real_->ClearAccessList();
  }
  std::error_code SetPermissions(const FileStatus& like) override {
    if (auto ec = fs_.Enter("fchmod")) return ec;
    return real_->SetPermissions(like);
  }
  std::error_code Sync() override {
    if (auto ec = fs_.Enter("fsync")) return ec;
    return real_->Sync();
  }
  std::error_code Close() override {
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

// Counts the call `what`, then opens through `open` and hands out what it opened wrapped
// as a `Faulty`.
template <typename Faulty, typename Opened, typename Open>
std::error_code Wrapped(FaultyFileSystem& fs, const char* what, std::unique_ptr<Opened>& opened,
                        Open open) {
  if (auto ec = fs.Enter(what)) return ec;
  std::unique_ptr<Opened> real;
  if (auto ec = open(real)) return ec;
  opened = std::make_unique<Faulty>(fs, std::move(real));
  return {};
}

class FaultyFolder : public Folder {
 public:
  FaultyFolder(FaultyFileSystem& fs, std::unique_ptr<Folder> real)
      : fs_(fs), real_(std::move(real)) {}
  std::error_code OpenForReading(const std::filesystem::path& leaf,
                                 std::unique_ptr<InputFile>& file) override {
    return Wrapped<FaultyInput>(fs_, "open", file, [&](std::unique_ptr<InputFile>& real) {
      return real_->OpenForReading(leaf, real);
    });
  }
  std::error_code CreateExclusive(const std::filesystem::path& leaf,
                                  std::unique_ptr<OutputFile>& file) override {
    return Wrapped<FaultyOutput>(fs_, "create", file, [&](std::unique_ptr<OutputFile>& real) {
      return real_->CreateExclusive(leaf, real);
    });
  }
  std::error_code LinkStatus(const std::filesystem::path& leaf, FileStatus& status) override {
    if (auto ec = fs_.Enter("lstat")) return ec;
    return real_->LinkStatus(leaf, status);
  }
  std::error_code Status(const std::filesystem::path& leaf, FileStatus& status) override {
    if (auto ec = fs_.Enter("stat")) return ec;
    return real_->Status(leaf, status);
  }
  std::error_code Remove(const std::filesystem::path& leaf) override {
    if (auto ec = fs_.Enter("remove")) return ec;
    return real_->Remove(leaf);
  }
  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    if (auto ec = fs_.Enter("rename")) return ec;
    return real_->Rename(from, to);
  }
  std::error_code Sync() override {
    if (auto ec = fs_.Enter("flush-folder")) return ec;
    return real_->Sync();
  }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<Folder> real_;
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

std::error_code FaultyFileSystem::OpenFolder(const std::filesystem::path& name,
                                             std::unique_ptr<Folder>& folder) {
  return Wrapped<FaultyFolder>(*this, "open-folder", folder, [&](std::unique_ptr<Folder>& real) {
    return real_.OpenFolder(name, real);
  });
}

}  // namespace qv::testkit
