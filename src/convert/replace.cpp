#include "convert/replace.h"

#include "convert/conversion_error.h"
#include "convert/convert_file.h"

namespace qv {
namespace {

// Returns `name` with `suffix` appended to its last component.
std::filesystem::path WithSuffix(const std::filesystem::path& name,
                                 const std::filesystem::path::string_type& suffix) {
  return std::filesystem::path(name.native() + suffix);
}

// Throws a ConversionError for `reason` unless `code` is empty.
void Check(std::error_code code, FailureReason reason, const FileNames& names,
           const std::filesystem::path& other) {
  if (code) throw ConversionError(reason, {names.FILE1, other, code, {}, 0, {}});
}

}  // namespace

void IzmenIma(FileNames& names, const ConversionContext& ctx) {
  const std::filesystem::path::string_type kTmp = std::filesystem::path(".tmp").native();
  const std::filesystem::path::string_type kBak = std::filesystem::path(".bak").native();
  names.FILE2 = WithSuffix(names.FILE1, kTmp);
  names.FILE3 = WithSuffix(names.FILE1, kBak);

  // Held until the last rename, so that no other conversion of the file can start
  // meanwhile (see ConvertFile); closing it only lets the lock go.
  std::unique_ptr<InputFile> locked = ConvertFile(names, ctx);

  FileStatus backup;
  Check(ctx.fs.LinkStatus(names.FILE3, backup), FailureReason::kRemoveBackup, names, names.FILE3);
  if (backup.type == FileType::kDirectory)
    throw ConversionError(FailureReason::kBackupIsFolder,
                          {names.FILE1, names.FILE3, {}, {}, 0, {}});
  if (backup.type != FileType::kNone)
    Check(ctx.fs.Remove(names.FILE3), FailureReason::kRemoveBackup, names, names.FILE3);

  Check(ctx.fs.Rename(names.FILE1, names.FILE3), FailureReason::kRenameToBackup, names,
        names.FILE3);
  Check(ctx.fs.Rename(names.FILE2, names.FILE1), FailureReason::kRenameToFile, names, names.FILE2);
  // A run that starts now converts the new file. The old one, now the backup, is let go at
  // once: on Windows a file still open would keep its name after that run removed it, and
  // so make that run's own first rename fail.
  locked.reset();
  // Until the folder is on the disk, a power cut may bring back the names as they were.
  Check(ctx.fs.SyncFolderOf(names.FILE1), FailureReason::kSyncFolder, names,
        names.FILE1.parent_path());
}

}  // namespace qv
