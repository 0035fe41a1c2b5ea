#include "replace/replace.h"

#include "replace/conversion_error.h"
#include "replace/convert_file.h"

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
  if (code) throw ConversionError(reason, {.file = names.FILE1, .other = other, .code = code});
}

}  // namespace

void IzmenIma(FileNames& names, const ConversionContext& ctx) {
  const std::filesystem::path::string_type kTmp = std::filesystem::path(".tmp").native();
  const std::filesystem::path::string_type kBak = std::filesystem::path(".bak").native();
  names.FILE2 = WithSuffix(names.FILE1, kTmp);
  names.FILE3 = WithSuffix(names.FILE1, kBak);

  // The folder is opened once, and every step below is taken in it: a folder on the path
  // renamed or replaced meanwhile changes nothing of where they land.
  std::unique_ptr<Folder> folder;
  if (auto ec = ctx.fs.OpenFolder(FolderPart(names.FILE1), folder))
    throw ConversionError(FailureReason::kOpenSource, {.file = names.FILE1, .code = ec});
  const std::filesystem::path file = LeafPart(names.FILE1);
  const std::filesystem::path temporary = LeafPart(names.FILE2);
  const std::filesystem::path backup = LeafPart(names.FILE3);

  // Held until the last rename, so that no other conversion of the file can start
  // meanwhile (see ConvertFile); closing it only lets the lock go.
  OpenedSource source = ConvertFile(names, *folder, ctx);

  // A writer that came after the reading: its part would be in the backup alone.
  try {
    CheckUnchanged(names, *source.file, source.status);
  } catch (const ConversionError&) {
    folder->Remove(temporary);
    throw;
  }

  FileStatus old_backup;
  Check(folder->LinkStatus(backup, old_backup), FailureReason::kRemoveBackup, names, names.FILE3);
  if (old_backup.type == FileType::kDirectory)
    throw ConversionError(FailureReason::kBackupIsFolder,
                          {.file = names.FILE1, .other = names.FILE3});
  if (old_backup.type != FileType::kNone)
    Check(folder->Remove(backup), FailureReason::kRemoveBackup, names, names.FILE3);

  Check(folder->Rename(file, backup), FailureReason::kRenameToBackup, names, names.FILE3);
  Check(folder->Rename(temporary, file), FailureReason::kRenameToFile, names, names.FILE2);
  // A run that starts now converts the new file. The old one, now the backup, is let go at
  // once: on Windows a file still open would keep its name after that run removed it, and
  // so make that run's own first rename fail.
  source.file.reset();
  // Until the folder is on the disk, a power cut may bring back the names as they were.
  Check(folder->Sync(), FailureReason::kSyncFolder, names, names.FILE1.parent_path());
}

}  // namespace qv
