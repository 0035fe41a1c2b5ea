// The file-system interface on Windows, through the wide-character Win32 API.
#include <windows.h>

#include <algorithm>

#include "replace/file_metadata_win32.h"
#include "replace/file_system.h"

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

// Returns a FILETIME as one number of 100 ns units.
std::int64_t Ticks(FILETIME t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
}

// Describes the file open as `handle`: a console, pipe or device is kOther whatever its name.
std::error_code StatusOfHandle(HANDLE handle, FileStatus& status) {
  status = FileStatus{};
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    status.type = FileType::kOther;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return LastError();
  status.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::kDirectory
                                                                   : FileType::kRegular;
  status.permissions = PermissionsOf(info.dwFileAttributes);
  status.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.device = info.dwVolumeSerialNumber;
  status.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.modified = Ticks(info.ftLastWriteTime);
  status.changed = basic.ChangeTime.QuadPart;
  return {};
}

class Win32InputFile : public InputFile {
 public:
  explicit Win32InputFile(HANDLE handle) : handle_(handle) {}
  ~Win32InputFile() override { CloseOnce(handle_); }

  std::error_code Stat(FileStatus& status) override { return StatusOfHandle(handle_, status); }

  std::error_code Lock() override {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockedElsewhere();
      return {static_cast<int>(error), std::system_category()};
    }
    return {};
  }

  std::error_code ExtendedAttributes(std::vector<ExtendedAttribute>& attributes) override {
    return ListFileMetadata(handle_, attributes);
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

  std::error_code SetOwner(const FileStatus&, InputFile&) override { return {}; }

  std::error_code ClearAccessList() override { return {}; }

  // Windows has one permission of its own: a file without write permission is read-only.
  std::error_code SetPermissions(const FileStatus& like) override {
    if (like.permissions & 0222) return {};
    FILE_BASIC_INFO info;
    if (!::GetFileInformationByHandleEx(handle_, FileBasicInfo, &info, sizeof info))
      return LastError();
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    return Checked(::SetFileInformationByHandle(handle_, FileBasicInfo, &info, sizeof info));
  }

  std::error_code SetExtendedAttribute(const ExtendedAttribute& attribute) override {
    return SetFileMetadata(handle_, attribute);
  }

  std::error_code Sync() override { return Checked(::FlushFileBuffers(handle_)); }

  std::error_code Close() override { return CloseOnce(handle_); }

 private:
  HANDLE handle_;
};

// Returns whether `error` says nothing stands at a name.
bool NotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A folder held open so that it can be neither renamed nor removed meanwhile; names in it
// are its name joined with theirs.
class Win32Folder : public Folder {
 public:
  Win32Folder(HANDLE handle, std::filesystem::path name)
      : handle_(handle), name_(std::move(name)) {}
  ~Win32Folder() override { CloseOnce(handle_); }

  std::error_code OpenForReading(const std::filesystem::path& leaf,
                                 std::unique_ptr<InputFile>& file) override {
    // Others may read the file meanwhile, but a program writing it makes this a sharing
    // violation rather than a read of half-written text. Renaming is shared, as the
    // conversion renames the file to its backup name while holding it open for its lock.
    // Folders open too (backup semantics), so that Stat can tell them apart.
    HANDLE h = ::CreateFileW(In(leaf).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    file = std::make_unique<Win32InputFile>(h);
    return {};
  }

  std::error_code CreateExclusive(const std::filesystem::path& leaf,
                                  std::unique_ptr<OutputFile>& file) override {
    // CREATE_NEW fails when anything, a link included, stands at the name. Until it gets
    // the original's security descriptor, only this user may open it, whatever the folder
    // passes on; the rights asked for are granted to the creator, whatever its DACL says.
    std::error_code ec;
    OwnerOnlySecurity security(ec);
    if (ec) return ec;
    HANDLE h =
        ::CreateFileW(In(leaf).c_str(),
                      GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                      0, security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    file = std::make_unique<Win32OutputFile>(h);
    return {};
  }

  std::error_code LinkStatus(const std::filesystem::path& leaf, FileStatus& status) override {
    status = FileStatus{};
    const DWORD attributes = ::GetFileAttributesW(In(leaf).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      if (NotFound(error)) return {};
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

  std::error_code Status(const std::filesystem::path& leaf, FileStatus& status) override {
    // A handle for asking which file `leaf` is now: no access, everything shared.
    HANDLE named =
        ::CreateFileW(In(leaf).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      status = FileStatus{};
      if (NotFound(error)) return {};
      return {static_cast<int>(error), std::system_category()};
    }
    const std::error_code ec = StatusOfHandle(named, status);
    ::CloseHandle(named);
    return ec;
  }

  std::error_code Remove(const std::filesystem::path& leaf) override {
    const std::filesystem::path name = In(leaf);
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
    return Checked(::MoveFileExW(In(from).c_str(), In(to).c_str(), MOVEFILE_WRITE_THROUGH));
  }

  std::error_code Sync() override { return {}; }

 private:
  // Returns the name of `leaf` in this folder.
  std::filesystem::path In(const std::filesystem::path& leaf) const {
    return name_.empty() ? leaf : name_ / leaf;
  }

  HANDLE handle_;
  std::filesystem::path name_;  // as the user named it; empty for the current folder
};

class Win32FileSystem : public FileSystem {
 public:
  std::error_code OpenFolder(const std::filesystem::path& name,
                             std::unique_ptr<Folder>& folder) override {
    // Listing access, which sharing counts as reading: without FILE_SHARE_DELETE nobody
    // may then open the folder to rename or remove it until this handle is closed.
    HANDLE h = ::CreateFileW(name.empty() ? L"." : name.c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    folder = std::make_unique<Win32Folder>(h, name);
    return {};
  }

  std::uint32_t User() override { return 0; }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace qv
