// The file-system interface on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "replace/file_system.h"

namespace qv {
namespace {

// Returns the error code of the last failed call.
std::error_code LastError() { return {errno, std::generic_category()}; }

// Returns the type of a file from its mode.
FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymlink;
  return FileType::kOther;
}

// Returns nanoseconds since 1970 from a time of stat.
std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Returns what a conversion needs of `st`.
FileStatus StatusOf(const struct stat& st) {
  FileStatus status;
  status.type = TypeOf(st.st_mode);
  status.permissions = st.st_mode & 07777;
  status.owner = st.st_uid;
  status.group = st.st_gid;
  status.device = st.st_dev;
  status.index = st.st_ino;
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.modified = Nanoseconds(st.st_mtim);
  status.changed = Nanoseconds(st.st_ctim);
  return status;
}

// Returns whether `code` says the file system has no such feature at all.
bool Unsupported(const std::error_code& code) {
  return code == std::errc::function_not_supported || code == std::errc::operation_not_supported ||
         code == std::errc::not_supported;
}

// The extended attribute that holds a file's access list.
constexpr char kAccessList[] = "system.posix_acl_access";

// Closes `fd` once; returns the error of close(2), if any.
std::error_code CloseOnce(int& fd) {
  if (fd < 0) return {};
  int r = ::close(fd);
  fd = -1;
  // Linux releases the descriptor even when close reports EINTR: never retry.
  return r == 0 ? std::error_code() : LastError();
}

class PosixInputFile : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { CloseOnce(fd_); }

  std::error_code Stat(FileStatus& status) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return LastError();
    status = StatusOf(st);
    return {};
  }

  std::error_code Lock() override {
    int r;
    do {
      r = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      if (errno == EWOULDBLOCK) return LockedElsewhere();
      // No locks on this file system (some network and FUSE ones): convert unlocked, as
      // refusing would leave such files unconvertible.
      if (errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOTSUP && errno != ENOSYS)
        return LastError();
    }
    return {};
  }

  std::error_code ExtendedAttributes(std::vector<ExtendedAttribute>& attributes) override {
    attributes.clear();
    std::string names;
    if (auto ec = Fetch(
            names, [this](char* to, std::size_t size) { return ::flistxattr(fd_, to, size); })) {
      if (ec == std::errc::not_supported || ec == std::errc::operation_not_supported) return {};
      return ec;
    }
    for (std::size_t at = 0; at < names.size();) {
      const std::size_t end = names.find('\0', at);
      ExtendedAttribute attribute;
      attribute.name = names.substr(at, end - at);
      at = end == std::string::npos ? names.size() : end + 1;
      if (auto ec = Fetch(attribute.value, [&](char* to, std::size_t size) {
            return ::fgetxattr(fd_, attribute.name.c_str(), to, size);
          })) {
        if (ec == std::errc::no_message_available) continue;  // removed since it was listed
        return ec;
      }
      attribute.access_list = attribute.name == kAccessList;
      attribute.owner_settable = attribute.name.starts_with("user.") || attribute.access_list;
      attributes.push_back(std::move(attribute));
    }
    return {};
  }

  std::error_code Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, capacity);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return LastError();
    }
  }

  std::error_code Close() override { return CloseOnce(fd_); }

 private:
  // Fills `out` through `get`, a call that copies up to `size` bytes into `to` and returns
  // their count (or, with size 0, the size needed); grows the room when the value grew
  // between the two calls.
  template <typename Get>
  static std::error_code Fetch(std::string& out, Get get) {
    for (;;) {
      const ssize_t need = get(nullptr, 0);
      if (need < 0) return LastError();
      out.resize(static_cast<std::size_t>(need));
      if (need == 0) return {};
      const ssize_t got = get(out.data(), out.size());
      if (got >= 0) {
        out.resize(static_cast<std::size_t>(got));
        return {};
      }
      if (errno != ERANGE) return LastError();
    }
  }

  int fd_;
};

class PosixOutputFile : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}
  ~PosixOutputFile() override { CloseOnce(fd_); }

  std::error_code Write(const char* data, std::size_t size) override {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
      data += n;
      size -= static_cast<std::size_t>(n);
      end_ += static_cast<std::uint64_t>(n);
    }
    return StartWriteBack();
  }

  std::error_code Truncate(std::uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return LastError();
    if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) return LastError();
    end_ = size;
    if (queued_ > size) queued_ = size;
    return {};
  }

  std::error_code SetOwner(const FileStatus& like, InputFile&) override {
    // A new file is ours: someone else's file, converted by root, goes back to its owner
    // and group. Only root may give a file away; a member of the file's group may still
    // give it that group, so that the others of the group keep their access. A refusal
    // leaves the file ours, as a copy would be.
    // (EINVAL: an id this user namespace cannot map.)
    auto refused = [](const std::error_code& ec) {
      return ec == std::errc::operation_not_permitted || ec == std::errc::invalid_argument;
    };
    if (like.owner == ::geteuid() && like.group == ::getegid()) return {};
    std::error_code ec = Chown(like.owner, like.group);
    if (refused(ec) && like.group != ::getegid()) ec = Chown(static_cast<uid_t>(-1), like.group);
    if (refused(ec) || Unsupported(ec)) return {};
    return ec;
  }

  std::error_code ClearAccessList() override {
    if (::fremovexattr(fd_, kAccessList) == 0) return {};
    const std::error_code ec = LastError();
    if (ec == std::errc::no_message_available || Unsupported(ec)) return {};
    return ec;
  }

  std::error_code SetPermissions(const FileStatus& like) override {
    // Some file systems (FUSE ones among them) have no permission bits at all.
    if (::fchmod(fd_, static_cast<mode_t>(like.permissions)) == 0) return {};
    const std::error_code ec = LastError();
    return Unsupported(ec) ? std::error_code() : ec;
  }

  std::error_code SetExtendedAttribute(const ExtendedAttribute& attribute) override {
    return ::fsetxattr(fd_, attribute.name.c_str(), attribute.value.data(), attribute.value.size(),
                       0) == 0
               ? std::error_code()
               : LastError();
  }

  std::error_code Sync() override { return ::fsync(fd_) == 0 ? std::error_code() : LastError(); }

  std::error_code Close() override { return CloseOnce(fd_); }

 private:
  // Bytes written between two requests to start writing them to the disk.
  static constexpr std::uint64_t kWriteBackStep = 2u << 20;

  // Asks the kernel to start writing what was written since the last request, so that the
  // disk works while the conversion goes on and the final fsync has little left to wait
  // for. Returns a write-back error; "not supported here" is none.
  std::error_code StartWriteBack() {
#ifdef __linux__
    if (end_ - queued_ < kWriteBackStep) return {};
    if (::sync_file_range(fd_, static_cast<off_t>(queued_), static_cast<off_t>(end_ - queued_),
                          SYNC_FILE_RANGE_WRITE) != 0 &&
        errno != ENOSYS && errno != EINVAL && errno != ESPIPE)
      return LastError();
    queued_ = end_;
#endif
    return {};
  }

  // Gives the file the owner `owner` (-1: unchanged) and the group `group`.
  std::error_code Chown(uid_t owner, gid_t group) {
    return ::fchown(fd_, owner, group) == 0 ? std::error_code() : LastError();
  }

  int fd_;
  std::uint64_t end_ = 0;     // where the next byte goes
  std::uint64_t queued_ = 0;  // bytes before this were handed to write-back
};

// A folder open for reading, every name looked up from it.
class PosixFolder : public Folder {
 public:
  explicit PosixFolder(int fd) : fd_(fd) {}
  ~PosixFolder() override { CloseOnce(fd_); }

  std::error_code OpenForReading(const std::filesystem::path& leaf,
                                 std::unique_ptr<InputFile>& file) override {
    // O_NONBLOCK keeps a pipe from blocking the open; it does nothing to regular files.
    const int fd = OpenAt(leaf, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) return LastError();
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file = std::make_unique<PosixInputFile>(fd);
    return {};
  }

  std::error_code CreateExclusive(const std::filesystem::path& leaf,
                                  std::unique_ptr<OutputFile>& file) override {
    const int fd = OpenAt(leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return LastError();
    file = std::make_unique<PosixOutputFile>(fd);
    return {};
  }

  std::error_code LinkStatus(const std::filesystem::path& leaf, FileStatus& status) override {
    return StatAt(leaf, AT_SYMLINK_NOFOLLOW, status);
  }

  std::error_code Status(const std::filesystem::path& leaf, FileStatus& status) override {
    return StatAt(leaf, 0, status);
  }

  std::error_code Remove(const std::filesystem::path& leaf) override {
    return ::unlinkat(fd_, leaf.c_str(), 0) == 0 ? std::error_code() : LastError();
  }

  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
#ifdef RENAME_NOREPLACE
    if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return LastError();
#endif
    return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? std::error_code() : LastError();
  }

  std::error_code Sync() override {
    return ::fsync(fd_) == 0 || errno == EINVAL ? std::error_code() : LastError();
  }

 private:
  // Opens `leaf` in the folder with `flags` (close-on-exec added), again when interrupted;
  // returns the descriptor, or -1 with errno set.
  int OpenAt(const std::filesystem::path& leaf, int flags, mode_t mode) {
    int fd;
    do {
      fd = ::openat(fd_, leaf.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  // Describes `leaf` through fstatat with `flags`; nothing there is kNone.
  std::error_code StatAt(const std::filesystem::path& leaf, int flags, FileStatus& status) {
    struct stat st;
    if (::fstatat(fd_, leaf.c_str(), &st, flags) == 0) {
      status = StatusOf(st);
      return {};
    }
    if (errno != ENOENT) return LastError();
    status = FileStatus{};
    return {};
  }

  int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::error_code OpenFolder(const std::filesystem::path& name,
                             std::unique_ptr<Folder>& folder) override {
    // Opened for reading, as a descriptor that can only name the folder (O_PATH) cannot
    // flush it.
    const char* path = name.empty() ? "." : name.c_str();
    int fd;
    do {
      fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return LastError();
    folder = std::make_unique<PosixFolder>(fd);
    return {};
  }

  std::uint32_t User() override { return ::geteuid(); }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace qv
