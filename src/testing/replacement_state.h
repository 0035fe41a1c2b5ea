// What the disk must hold after a conversion stopped at each step of replacement with
// backup: the checks that fault-injection and crash tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "replace/file_names.h"

namespace qv::testkit {

// The steps of replacement with backup, in order.
enum class Step {
  kConvert,         // writing the temporary file
  kRemoveBackup,    // looking at and removing an old backup
  kRenameToBackup,  // the file takes the backup name
  kRenameToFile,    // the temporary file takes the file's name
  kAfterRenames,    // the folder is flushed and the file let go: the conversion is done
};

// The contents a conversion starts from and makes.
struct Contents {
  std::string text;                       // the file's content before the conversion
  std::string flat;                       // its flattened form
  std::optional<std::string> old_backup;  // what stood at the backup name, if anything
};

// Returns about 4 MiB of text that takes a conversion several reads and writes, and in
// which one line's trailing white space runs so long that it is written out before the
// line's end shows it was trailing (so the temporary file is cut back).
std::string SeveralChunksText();

// Puts the three names back as a conversion starts from: the file holding
// `contents.text`, the old backup if there is one, and no temporary file.
void LayOut(const FileNames& names, const Contents& contents);

// Returns success when the file `name` holds exactly `content`; a failure says where
// they first differ, without printing megabytes.
::testing::AssertionResult Holds(const std::filesystem::path& name, const std::string& content);

// Checks that the three names hold what a conversion that stopped during `step` leaves,
// before anything is undone: before the first rename the file is untouched, after it the
// previous content is the backup, after the second the file is converted. When
// `temporary_may_remain`, a temporary file left during step kConvert is not a fault (a kill, or a
// disk that refuses its removal too).
void ExpectLeftAfter(Step step, const FileNames& names, const Contents& contents,
                     bool temporary_may_remain);

// Checks that the three names hold a finished conversion: the flattened text, the
// previous content as the backup, and no temporary file.
void ExpectConverted(const FileNames& names, const Contents& contents);

}  // namespace qv::testkit
