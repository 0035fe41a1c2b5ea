// The narrow file-system interface a conversion goes through, so that tests can
// swap in one that fails at any call. Every call returns the system's error code; each
// comment says what the call does on POSIX systems and on Windows where they differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace qv {

// What stands at a name.
enum class FileType { kNone, kRegular, kDirectory, kSymlink, kOther };

// The facts about a name that a conversion needs.
struct FileStatus {
  FileType type = FileType::kNone;
  std::uint32_t permissions = 0;  // the permission bits (POSIX mode & 07777)
  std::uint32_t owner = 0;        // the owning user's and group's ids (POSIX; 0 on Windows)
  std::uint32_t group = 0;
  // Windows' read-only attribute. POSIX leaves it false: its permission bits guard the
  // content, not the name, and are copied to the converted file.
  bool read_only = false;
};

// One extended attribute of a file (POSIX: user.*, system.posix_acl_access, security.*).
struct ExtendedAttribute {
  std::string name;
  std::string value;
  // Whether the file's owner may always set it (user.* and the access list), so that
  // failing to copy it loses something the user put there; others (security labels,
  // capabilities, trusted.*) are copied where this user is allowed to.
  bool owner_settable = false;
};

// The error Lock returns when another conversion holds the file.
inline std::error_code LockedElsewhere() {
  return std::make_error_code(std::errc::device_or_resource_busy);
}

// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;  // closes the file, and so gives up its lock
  // Describes the open file itself (not following any name). POSIX: fstat. Windows:
  // GetFileType, then GetFileInformationByHandle (a pipe or device is no regular file).
  virtual std::error_code Stat(FileStatus& status) = 0;
  // Takes the conversion lock on the open file without waiting, then checks that `name`
  // still names this very file. Returns LockedElsewhere() when another conversion holds
  // the lock, or when `name` was renamed away or now names another file (a conversion
  // that held the lock finished meanwhile). POSIX: flock(LOCK_EX | LOCK_NB), then stat of
  // `name` compared with fstat; a file system without flock gives no lock and no error.
  // Windows: LockFileEx of one byte far past any content (so readers are not blocked),
  // then the volume and file index of `name` compared.
  virtual std::error_code Lock(const std::filesystem::path& name) = 0;
  // Reads up to `capacity` bytes; `got` is 0 at the end of the file. POSIX: read,
  // again when interrupted. Windows: ReadFile, at most 1 GiB at a time.
  virtual std::error_code Read(char* buffer, std::size_t capacity, std::size_t& got) = 0;
  // Lists the file's extended attributes with their values. POSIX: flistxattr and
  // fgetxattr; a file system without them gives none. Windows: always none.
  virtual std::error_code ExtendedAttributes(std::vector<ExtendedAttribute>& attributes) = 0;
  // Closes the file. POSIX: close. Windows: CloseHandle.
  virtual std::error_code Close() = 0;
};

// A file open for writing, made new by FileSystem::CreateExclusive.
class OutputFile {
 public:
  virtual ~OutputFile() = default;  // closes the file if Close was not called
  // Writes all `size` bytes or fails. POSIX: write until all is written. Windows:
  // WriteFile, at most 1 GiB at a time.
  virtual std::error_code Write(const char* data, std::size_t size) = 0;
  // Cuts the file to `size` bytes and goes on writing from there. POSIX: ftruncate and
  // lseek. Windows: SetFilePointerEx and SetEndOfFile.
  virtual std::error_code Truncate(std::uint64_t size) = 0;
  // Gives the file the permission bits of `like` and, where the system lets this user, its
  // owner and group; fails only when the permission bits cannot be set. POSIX: fchown (a
  // refusal is no error), then fchmod. Windows: the read-only attribute when `like` has no
  // write permission.
  virtual std::error_code SetPermissions(const FileStatus& like) = 0;
  // Gives the file one extended attribute. POSIX: fsetxattr. Windows: not supported (no
  // attribute is ever listed there).
  virtual std::error_code SetExtendedAttribute(const ExtendedAttribute& attribute) = 0;
  // Flushes the file's content to the disk. POSIX: fsync. Windows: FlushFileBuffers.
  virtual std::error_code Sync() = 0;
  // Closes the file. POSIX: close. Windows: CloseHandle.
  virtual std::error_code Close() = 0;
};

// The file-system calls of a conversion.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading, without blocking on pipes. POSIX: open with
  // O_NONBLOCK, cleared once open; others may do anything with it meanwhile. Windows:
  // CreateFileW; others may read it and rename it (as this conversion does), but a
  // program writing it makes this a sharing violation.
  virtual std::error_code OpenForReading(const std::filesystem::path& name,
                                         std::unique_ptr<InputFile>& file) = 0;
  // Creates a new file for writing; fails if anything, a link included, stands at `name`.
  // POSIX: open with O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600. Windows: CreateFileW with
  // CREATE_NEW, shared with nobody.
  virtual std::error_code CreateExclusive(const std::filesystem::path& name,
                                          std::unique_ptr<OutputFile>& file) = 0;
  // Describes what stands at `name`, not following a link; kNone if nothing does. POSIX:
  // lstat. Windows: GetFileAttributesW, a reparse point counting as a link.
  virtual std::error_code LinkStatus(const std::filesystem::path& name, FileStatus& status) = 0;
  // Removes a file or a link (never a folder). POSIX: unlink. Windows: DeleteFileW, which
  // refuses a read-only file, or RemoveDirectoryW for a link to a folder.
  virtual std::error_code Remove(const std::filesystem::path& name) = 0;
  // Gives `from` the name `to`, never replacing what stands at `to` (file_exists) where
  // the system can promise that. Windows: MoveFileExW without REPLACE_EXISTING, always
  // refusing, and written through to the disk before it returns. Linux: renameat2 with
  // RENAME_NOREPLACE; where the kernel or the file system lacks it (EINVAL, ENOSYS) and on
  // other POSIX systems, rename(2), which silently replaces a name made since the caller
  // last looked.
  virtual std::error_code Rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
  // Makes the renames and removals done in the folder holding `name` survive a power cut.
  // POSIX: opens the folder read-only and fsyncs it; a file system that cannot flush a
  // folder (EINVAL) has nothing to do. Windows: nothing, as Rename wrote through already.
  virtual std::error_code SyncFolderOf(const std::filesystem::path& name) = 0;
};

// Returns the operating system's file system.
FileSystem& SystemFileSystem();

}  // namespace qv
