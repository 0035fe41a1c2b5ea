// The file-system interface on Windows, through the wide-character Win32 API.
#include <windows.h>

#include <algorithm>

#include "convert/file_system.h"

namespace qv {
namespace {

// Returns the error code of the last failed call; system_category maps it onto std::errc.
std::error_code LastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// Returns `ok` as an error code: none, or the last error.
std::error_code Checked(BOOL ok) { return ok ? std::error_code() : LastError(); }

// The permission bits a file's attributes stand for: read-only files are not writable.
std::uint32_t PermissionsOf(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
}

// Closes `handle` once; returns the error of CloseHandle, if any.
std::error_code CloseOnce(HANDLE& handle) {
  if (handle == INVALID_HANDLE_VALUE) return {};
  BOOL ok = ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
  return Checked(ok);
}

// The most bytes one ReadFile or WriteFile call moves.
constexpr std::size_t kMaxTransfer = 1u << 30;

// Where the conversion lock lies: one byte far past the end of any text file, so that
// the lock keeps other conversions out without keeping readers from the content.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// Returns in `same` whether two open handles are one file (same volume, same file index).
std::error_code SameFile(HANDLE a, HANDLE b, bool& same) {
  BY_HANDLE_FILE_INFORMATION x, y;
  if (!::GetFileInformationByHandle(a, &x) || !::GetFileInformationByHandle(b, &y))
    return LastError();
  same = x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
  return {};
}

class Win32InputFile : public InputFile {
 public:
  explicit Win32InputFile(HANDLE handle) : handle_(handle) {}
  ~Win32InputFile() override { CloseOnce(handle_); }

  std::error_code Stat(FileStatus& status) override {
    // Consoles, pipes and devices are not disk files, whatever their names.
    if (::GetFileType(handle_) != FILE_TYPE_DISK) {
      status = {FileType::kOther, 0};
      return {};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle_, &info)) return LastError();
    status.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::kDirectory
                                                                     : FileType::kRegular;
    status.permissions = PermissionsOf(info.dwFileAttributes);
    status.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return {};
  }

  std::error_code Lock(const std::filesystem::path& name) override {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockedElsewhere();
      return {static_cast<int>(error), std::system_category()};
    }
    // A handle for asking which file `name` is now: no access, everything shared.
    HANDLE named =
        ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return LockedElsewhere();
      return {static_cast<int>(error), std::system_category()};
    }
    bool same = false;
    std::error_code ec = SameFile(handle_, named, same);
    ::CloseHandle(named);
    if (ec) return ec;
    return same ? std::error_code() : LockedElsewhere();
  }

  std::error_code ExtendedAttributes(std::vector<ExtendedAttribute>& attributes) override {
    attributes.clear();
    return {};
  }

  std::error_code Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    DWORD n = 0;
    if (!::ReadFile(handle_, buffer, static_cast<DWORD>(std::min(capacity, kMaxTransfer)), &n,
                    nullptr))
      return LastError();
    got = n;
    return {};
  }

  std::error_code Close() override { return CloseOnce(handle_); }

 private:
  HANDLE handle_;
};

class Win32OutputFile : public OutputFile {
 public:
  explicit Win32OutputFile(HANDLE handle) : handle_(handle) {}
  ~Win32OutputFile() override { CloseOnce(handle_); }

  std::error_code Write(const char* data, std::size_t size) override {
    while (size > 0) {
      DWORD n = 0;
      if (!::WriteFile(handle_, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n,
                       nullptr))
        return LastError();
      if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
      data += n;
      size -= n;
    }
    return {};
  }

  std::error_code Truncate(std::uint64_t size) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return LastError();
    return Checked(::SetEndOfFile(handle_));
  }

  // Windows has one permission of its own: a file without write permission is read-only.
  std::error_code SetPermissions(const FileStatus& like) override {
    if (like.permissions & 0222) return {};
    FILE_BASIC_INFO info;
    if (!::GetFileInformationByHandleEx(handle_, FileBasicInfo, &info, sizeof info))
      return LastError();
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    return Checked(::SetFileInformationByHandle(handle_, FileBasicInfo, &info, sizeof info));
  }

  std::error_code SetExtendedAttribute(const ExtendedAttribute&) override {
    return std::make_error_code(std::errc::not_supported);
  }

  std::error_code Sync() override { return Checked(::FlushFileBuffers(handle_)); }

  std::error_code Close() override { return CloseOnce(handle_); }

 private:
  HANDLE handle_;
};

class Win32FileSystem : public FileSystem {
 public:
  std::error_code OpenForReading(const std::filesystem::path& name,
                                 std::unique_ptr<InputFile>& file) override {
    // Others may read the file meanwhile, but a program writing it makes this a sharing
    // violation rather than a read of half-written text. Renaming is shared, as the
    // conversion renames the file to its backup name while holding it open for its lock.
    // Folders open too (backup semantics), so that Stat can tell them apart.
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    file = std::make_unique<Win32InputFile>(h);
    return {};
  }

  std::error_code CreateExclusive(const std::filesystem::path& name,
                                  std::unique_ptr<OutputFile>& file) override {
    // CREATE_NEW fails when anything, a link included, stands at the name.
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    file = std::make_unique<Win32OutputFile>(h);
    return {};
  }

  std::error_code LinkStatus(const std::filesystem::path& name, FileStatus& status) override {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        status = FileStatus{};
        return {};
      }
      return {static_cast<int>(error), std::system_category()};
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
      status.type = FileType::kSymlink;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      status.type = FileType::kDirectory;
    else
      status.type = FileType::kRegular;
    status.permissions = PermissionsOf(attributes);
    return {};
  }

  std::error_code Remove(const std::filesystem::path& name) override {
    // A link to a folder (a symbolic link or a junction) goes away as a folder does;
    // RemoveDirectoryW removes the link, never what it points to.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    const DWORD folder_link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & folder_link) == folder_link)
      return Checked(::RemoveDirectoryW(name.c_str()));
    // A read-only file stays: DeleteFileW refuses it, as Windows protects it.
    return Checked(::DeleteFileW(name.c_str()));
  }

  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    // Never replaces: whatever stands at `to` makes the rename fail.
    return Checked(::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
  }

  std::error_code SyncFolderOf(const std::filesystem::path&) override { return {}; }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace qv
