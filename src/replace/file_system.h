// The narrow file-system interface a conversion goes through, so that tests can
// swap in one that fails at any call. Every call returns the system's error code; each
// comment says what the call does on POSIX systems and on Windows where they differ.
//
// A conversion opens the folder of the file once, as the user named it, and makes every
// later step relative to that open folder: a folder on the path renamed or replaced by a
// link meanwhile cannot send any step elsewhere. Names given to a Folder are the last
// component of a name only ("site.css", "site.css.bak"), never a path.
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
  // Which file this is: POSIX st_dev and st_ino; Windows the volume serial number and the
  // file index. Two names are one file when both are equal.
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  // The size in bytes and the times of the last change of the content and of the file
  // (content, name or metadata), in the system's own units (POSIX nanoseconds since
  // 1970; Windows 100 ns since 1601). A writer between two looks changes one of them.
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

// Returns whether two statuses describe one file.
inline bool SameFile(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.index == b.index;
}

// Returns whether a file's content may have changed between two statuses of it.
inline bool ChangedBetween(const FileStatus& before, const FileStatus& after) {
  return before.size != after.size || before.modified != after.modified ||
         before.changed != after.changed;
}

// One extended attribute of a file (POSIX: user.*, system.posix_acl_access, security.*;
// Windows: an alternate data stream, the attributes or the security descriptor).
struct ExtendedAttribute {
  std::string name;  // POSIX: the bytes the system lists; Windows: UTF-8
  std::string value;
  // Whether the file's owner may always set it (user.* and the access list), so that
  // failing to copy it loses something the user put there; others (security labels,
  // capabilities, trusted.*) are copied where this user is allowed to.
  bool owner_settable = false;
  // Whether it is the file's access list (POSIX: system.posix_acl_access).
  bool access_list = false;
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
  // GetFileType, then GetFileInformationByHandle and GetFileInformationByHandleEx's
  // FileBasicInfo (a pipe or device is no regular file).
  virtual std::error_code Stat(FileStatus& status) = 0;
  // Takes the conversion lock on the open file without waiting. Returns LockedElsewhere()
  // when another conversion holds it. POSIX: flock(LOCK_EX | LOCK_NB); a file system
  // without flock gives no lock and no error. Windows: LockFileEx of one byte far past any
  // content (so readers are not blocked).
  virtual std::error_code Lock() = 0;
  // Reads up to `capacity` bytes; `got` is 0 at the end of the file. POSIX: read,
  // again when interrupted. Windows: ReadFile, at most 1 GiB at a time.
  virtual std::error_code Read(char* buffer, std::size_t capacity, std::size_t& got) = 0;
  // Lists the file's extended attributes with their values, in the order they are to be
  // set. POSIX: flistxattr and fgetxattr; a file system without them gives none. Windows:
  // its alternate data streams (read by name, checked to be this file's), its hidden,
  // system, archive and not-content-indexed attributes, then its security descriptor
  // (GetKernelObjectSecurity; the SACL where the user holds the privilege); a volume
  // without streams or access lists gives none of those.
  virtual std::error_code ExtendedAttributes(std::vector<ExtendedAttribute>& attributes) = 0;
  // Closes the file. POSIX: close. Windows: CloseHandle.
  virtual std::error_code Close() = 0;
};

// A file open for writing, made new by Folder::CreateExclusive. A conversion gives it,
// in this order, the source's owner (SetOwner), its extended attributes
// (SetExtendedAttribute, and ClearAccessList when the source has no access list) and
// last its permission bits (SetPermissions): until then it stays readable by its
// maker alone.
class OutputFile {
 public:
  virtual ~OutputFile() = default;  // closes the file if Close was not called
  // Writes all `size` bytes or fails. POSIX: write until all is written. Windows:
  // WriteFile, at most 1 GiB at a time.
  virtual std::error_code Write(const char* data, std::size_t size) = 0;
  // Cuts the file to `size` bytes and goes on writing from there. POSIX: ftruncate and
  // lseek. Windows: SetFilePointerEx and SetEndOfFile.
  virtual std::error_code Truncate(std::uint64_t size) = 0;
  // Gives the file the owner and group of `like`, the status of `source`, where the
  // system lets this user: a refusal leaves the file this user's and is no error; other
  // failures are. POSIX: fchown of both, else (EPERM, EINVAL) of the group alone; a file
  // system without owners (ENOSYS, EOPNOTSUPP) keeps its own. Windows: nothing (the owner
  // comes with the security descriptor, an extended attribute there).
  virtual std::error_code SetOwner(const FileStatus& like, InputFile& source) = 0;
  // Gives the file one extended attribute. POSIX: fsetxattr. Windows: a new stream, the
  // attributes added, or the security descriptor as it was (SetKernelObjectSecurity, its
  // DACL protected or not as listed; the owner only where this user may give the file
  // away, else the user's own).
  virtual std::error_code SetExtendedAttribute(const ExtendedAttribute& attribute) = 0;
  // Removes the access list the file took from its folder's default one, for a source
  // that has none. POSIX: fremovexattr of system.posix_acl_access; none there, or a file
  // system without access lists, is no error. Windows: nothing.
  virtual std::error_code ClearAccessList() = 0;
  // Gives the file the permission bits of `like`. POSIX: fchmod; a file system without
  // permission bits (ENOSYS, EOPNOTSUPP) is no error. Windows: the read-only attribute
  // when `like` has no write permission.
  virtual std::error_code SetPermissions(const FileStatus& like) = 0;
  // Flushes the file's content to the disk. POSIX: fsync. Windows: FlushFileBuffers.
  virtual std::error_code Sync() = 0;
  // Closes the file. POSIX: close. Windows: CloseHandle.
  virtual std::error_code Close() = 0;
};

// A folder opened once, in which every name is looked up from the open folder itself.
class Folder {
 public:
  virtual ~Folder() = default;  // closes the folder
  // Opens an existing file for reading, without blocking on pipes; a link is followed.
  // POSIX: openat with O_NONBLOCK, cleared once open; others may do anything with it
  // meanwhile. Windows: CreateFileW; others may read it and rename it (as this conversion
  // does), but a program writing it makes this a sharing violation.
  virtual std::error_code OpenForReading(const std::filesystem::path& leaf,
                                         std::unique_ptr<InputFile>& file) = 0;
  // Creates a new file for writing; fails if anything, a link included, stands at `leaf`.
  // POSIX: openat with O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600. Windows: CreateFileW with
  // CREATE_NEW, shared with nobody, with a protected DACL that lets in this user alone.
  virtual std::error_code CreateExclusive(const std::filesystem::path& leaf,
                                          std::unique_ptr<OutputFile>& file) = 0;
  // Describes what stands at `leaf`, not following a link; kNone if nothing does. POSIX:
  // fstatat with AT_SYMLINK_NOFOLLOW. Windows: GetFileAttributesW, a reparse point
  // counting as a link (no identity, size or times).
  virtual std::error_code LinkStatus(const std::filesystem::path& leaf, FileStatus& status) = 0;
  // Describes the file `leaf` names, following links; kNone if it names nothing. POSIX:
  // fstatat. Windows: CreateFileW without access, then as InputFile::Stat.
  virtual std::error_code Status(const std::filesystem::path& leaf, FileStatus& status) = 0;
  // Removes a file or a link (never a folder). POSIX: unlinkat. Windows: DeleteFileW,
  // which refuses a read-only file, or RemoveDirectoryW for a link to a folder.
  virtual std::error_code Remove(const std::filesystem::path& leaf) = 0;
  // Gives `from` the name `to`, never replacing what stands at `to` (file_exists) where
  // the system can promise that. Windows: MoveFileExW without REPLACE_EXISTING, always
  // refusing, and written through to the disk before it returns. Linux: renameat2 with
  // RENAME_NOREPLACE; where the kernel or the file system lacks it (EINVAL, ENOSYS) and on
  // other POSIX systems, renameat, which silently replaces a name made since the caller
  // last looked.
  virtual std::error_code Rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
  // Makes the renames and removals done in the folder survive a power cut. POSIX: fsync
  // of the folder; a file system that cannot flush a folder (EINVAL) has nothing to do.
  // Windows: nothing, as Rename wrote through already.
  virtual std::error_code Sync() = 0;
};

// The file-system calls of a conversion.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the folder `name` (empty: the current folder), following links as the user's
  // name does. POSIX: open with O_RDONLY | O_DIRECTORY, or O_PATH | O_DIRECTORY where the
  // folder cannot be read. Windows: CreateFileW of the folder with backup semantics,
  // shared for reading and writing but not deleting, so that the folder can be neither
  // renamed nor removed while it is open; names in it are then the folder's name joined
  // with theirs (Win32 has no calls relative to an open folder).
  virtual std::error_code OpenFolder(const std::filesystem::path& name,
                                     std::unique_ptr<Folder>& folder) = 0;
  // Returns the user this program acts as: owners of files are compared with it. POSIX:
  // geteuid. Windows: 0, as every owner is.
  virtual std::uint32_t User() = 0;
};

// Returns the operating system's file system.
FileSystem& SystemFileSystem();

// Returns the folder part of `name` (empty for the current folder) and the last
// component, which a Folder opened from the first takes; a name ending in a separator, a
// root alone or "." gives "." (the folder itself).
std::filesystem::path FolderPart(const std::filesystem::path& name);
std::filesystem::path LeafPart(const std::filesystem::path& name);

// Describes what stands at `name`, not following a link at its end: opens its folder,
// then Folder::LinkStatus. A folder on the path that is missing gives kNone.
std::error_code LinkStatusOf(FileSystem& fs, const std::filesystem::path& name, FileStatus& status);

}  // namespace qv
