// The one kind of failure a conversion ends with: which step failed, on which
// file, and the system's reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qv {

// The step of a conversion that failed.
enum class FailureReason {
  kOpenSource,         // the file cannot be opened (code says why; other: a backup beside it)
  kNotRegularFile,     // the name is a folder, a pipe or a device
  kReadOnly,           // the file is marked read-only (Windows)
  kInUse,              // another run of the program is converting the file
  kLockSource,         // the file cannot be locked for the conversion (code)
  kReadSource,         // reading or closing the file failed (code)
  kCutsCharacter,      // UTF-8 outside UTF-8, whose trimming would cut a character (encoding, line)
  kUtf16,              // the file is UTF-16, with its byte-order mark (encoding)
  kTooManyLines,       // the file has more lines than a conversion takes
  kInvalidText,        // the text does not decode (encoding, line)
  kTemporaryIsFolder,  // a folder stands at the temporary name
  kWriteTemporary,     // making, writing or flushing the temporary file failed (code)
  kCopyAttributes,     // an extended attribute cannot be copied (code, attribute if known)
  kBackupIsFolder,     // a folder stands at the backup name
  kRemoveBackup,       // the old backup cannot be removed (code)
  kRenameToBackup,     // the file cannot be renamed to the backup name (code)
  kRenameToFile,       // the temporary file cannot be renamed to the file's name (code)
  kSyncFolder,         // converted, but the folder cannot be flushed to the disk (code)
  kForeignLink,        // the name is another user's link, to a file not that user's
  kChangedWhileRead,   // the file's size or times changed while it was converted
};

// The details a failure carries besides its reason; unused fields stay empty. Filled by
// name ({.file = ..., .code = ...}); every field has its default, so none needs naming.
struct FailureDetails {
  std::filesystem::path file{};   // the file the user asked to convert
  std::filesystem::path other{};  // the temporary or backup name involved, if any
  std::error_code code{};         // the system's reason, if any
  std::string encoding{};         // the text encoding, for kInvalidText, kCutsCharacter, kUtf16
  std::uint64_t line = 0;         // the line number (from 1), for kInvalidText, kCutsCharacter
  std::string attribute{};        // the extended attribute's name, for kCopyAttributes
  std::string hint{};             // the likely cause the bytes show, for kInvalidText; or empty
};

// A failed conversion; what() is the user's message in Russian, in UTF-8.
class ConversionError : public std::runtime_error {
 public:
  ConversionError(FailureReason reason, FailureDetails details);

  // Returns the step that failed.
  FailureReason reason() const { return reason_; }
  // Returns the file the user asked to convert.
  const std::filesystem::path& file() const { return details_.file; }
  // Returns everything the failure carries.
  const FailureDetails& details() const { return details_; }

 private:
  FailureReason reason_;
  FailureDetails details_;
};

// Returns the Russian message for a failure, in UTF-8, naming the file and the reason,
// for instance: не удалось преобразовать "site.css": нет такого файла.
std::string DescribeFailure(FailureReason reason, const FailureDetails& details);

// Returns the Russian text for a system error code, in UTF-8 (platform-specific).
std::string SystemReasonText(std::error_code code);

}  // namespace qv
