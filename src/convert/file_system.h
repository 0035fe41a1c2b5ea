// The narrow file-system interface a conversion goes through, so that tests can
// swap in one that fails at any call. Every call returns the system's error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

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

// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;  // closes the file if Close was not called
  // Describes the open file itself (not following any name).
  virtual std::error_code Stat(FileStatus& status) = 0;
  // Reads up to `capacity` bytes; `got` is 0 at the end of the file.
  virtual std::error_code Read(char* buffer, std::size_t capacity, std::size_t& got) = 0;
  // Closes the file.
  virtual std::error_code Close() = 0;
};

// A file open for writing, made new by FileSystem::CreateExclusive.
class OutputFile {
 public:
  virtual ~OutputFile() = default;  // closes the file if Close was not called
  // Writes all `size` bytes or fails.
  virtual std::error_code Write(const char* data, std::size_t size) = 0;
  // Cuts the file to `size` bytes and goes on writing from there.
  virtual std::error_code Truncate(std::uint64_t size) = 0;
  // Gives the file the permission bits of `like` and, where the system lets this user, its
  // owner and group; fails only when the permission bits cannot be set.
  virtual std::error_code SetPermissions(const FileStatus& like) = 0;
  // Flushes the file's content to the disk.
  virtual std::error_code Sync() = 0;
  // Closes the file.
  virtual std::error_code Close() = 0;
};

// The file-system calls of a conversion.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading, without blocking on pipes.
  virtual std::error_code OpenForReading(const std::filesystem::path& name,
                                         std::unique_ptr<InputFile>& file) = 0;
  // Creates a new file for writing; fails if anything, a link included, stands at `name`.
  virtual std::error_code CreateExclusive(const std::filesystem::path& name,
                                          std::unique_ptr<OutputFile>& file) = 0;
  // Describes what stands at `name`, not following a link; kNone if nothing does.
  virtual std::error_code LinkStatus(const std::filesystem::path& name, FileStatus& status) = 0;
  // Removes a file or a link (never a folder).
  virtual std::error_code Remove(const std::filesystem::path& name) = 0;
  // Gives `from` the name `to`.
  virtual std::error_code Rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
};

// Returns the operating system's file system.
FileSystem& SystemFileSystem();

}  // namespace qv
