#include "convert/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "convert/conversion_error.h"
#include "convert/flatten.h"
#include "convert/replace_test.h"
#include "testing/faulty_file_system.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testing::Exists;
using qv::testing::ReadFile;
using qv::testing::TempDir;
using qv::testing::WriteFile;
namespace fs = std::filesystem;

TEST_F(Replace, ConvertsInPlaceAndKeepsBackup) {
  const fs::path file = dir_ / "site.css";
  WriteFile(file, kText);
  ASSERT_FALSE(Convert(file));
  EXPECT_EQ(ReadFile(file), kFlat);
  EXPECT_EQ(ReadFile(dir_ / "site.css.bak"), kText);
  EXPECT_FALSE(Exists(dir_ / "site.css.tmp"));
  EXPECT_EQ(names_.FILE2, dir_ / "site.css.tmp");
  EXPECT_EQ(names_.FILE3, dir_ / "site.css.bak");
}

// Names in any script, in the folder's name too, convert as ASCII names do.
TEST_F(Replace, CyrillicNames) {
  const fs::path folder = dir_.path() / fs::path(u8"стили");
  fs::create_directory(folder);
  const fs::path file = folder / fs::path(u8"сайт.css");
  WriteFile(file, kText);
  ASSERT_FALSE(Convert(file));
  EXPECT_EQ(ReadFile(file), kFlat);
  EXPECT_EQ(ReadFile(folder / fs::path(u8"сайт.css.bak")), kText);
  EXPECT_FALSE(Exists(folder / fs::path(u8"сайт.css.tmp")));

  auto failure = Convert(folder / fs::path(u8"нет.css"));
  ASSERT_TRUE(failure);
  EXPECT_NE(std::string(failure->what()).find("стили"), std::string::npos) << failure->what();
}

TEST_F(Replace, SecondRunBacksUpTheOnceFlattenedText) {
  const fs::path file = dir_ / "notes";  // no extension: the suffixes go on all the same
  WriteFile(file, kText);
  WriteFile(dir_ / "notes.bak", "an old backup");
  ASSERT_FALSE(Convert(file));
  EXPECT_EQ(ReadFile(dir_ / "notes.bak"), kText);
  ASSERT_FALSE(Convert(file));
  EXPECT_EQ(ReadFile(file), kFlat);
  EXPECT_EQ(ReadFile(dir_ / "notes.bak"), kFlat);
}

TEST_F(Replace, EmptyFileGivesEmptyFile) {
  const fs::path file = dir_ / "empty.js";
  WriteFile(file, "");
  ASSERT_FALSE(Convert(file));
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_TRUE(Exists(dir_ / "empty.js.bak"));
}

TEST_F(Replace, StrayTemporaryFileIsReplaced) {
  const fs::path file = dir_ / "a.js";
  WriteFile(file, kText);
  WriteFile(dir_ / "a.js.tmp", "stray content that is longer than the result will be");
  ASSERT_FALSE(Convert(file));
  EXPECT_EQ(ReadFile(file), kFlat);
  EXPECT_FALSE(Exists(dir_ / "a.js.tmp"));
}

TEST_F(Replace, MissingFileChangesNothing) {
  auto failure = Convert(dir_ / "site.css");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kOpenSource);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  EXPECT_EQ(std::string(failure->what()),
            "не удалось преобразовать \"" + (dir_ / "site.css").string() + "\": нет такого файла");
}

// A file missing while its backup stands beside it (a run cut off between its renames):
// the message says where the content is, and the backup is left as it is.
TEST_F(Replace, MissingFileWithBackupPointsToIt) {
  WriteFile(dir_ / "site.css.bak", kText);
  auto failure = Convert(dir_ / "site.css");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kOpenSource);
  EXPECT_EQ(ReadFile(dir_ / "site.css.bak"), kText);
  EXPECT_FALSE(Exists(dir_ / "site.css"));
  EXPECT_NE(std::string(failure->what())
                .find("нет такого файла; рядом лежит его резервная копия \"" +
                      (dir_ / "site.css.bak").string() + "\""),
            std::string::npos)
      << failure->what();
}

TEST_F(Replace, FolderIsRefused) {
  fs::create_directory(dir_ / "styles");
  auto failure = Convert(dir_ / "styles");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kNotRegularFile);
  EXPECT_FALSE(Exists(dir_ / "styles.tmp"));
}

// Failing during the conversion leaves the file, its old backup and no temporary file.
TEST_F(Replace, RefusedTextLeavesEverythingAsItWas) {
  struct Case {
    const char* name;
    std::string content;
    FailureReason reason;
  } cases[] = {
      {"too-many", std::string(kMaxLines + 1, '\n'), FailureReason::kTooManyLines},
      {"invalid", "line one\nline \xC3\x28 two\n", FailureReason::kInvalidText},
  };
  for (const Case& c : cases) {
    const fs::path file = dir_ / c.name;
    WriteFile(file, c.content);
    WriteFile(dir_ / (std::string(c.name) + ".bak"), "old backup");
    auto failure = Convert(file);
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->reason(), c.reason);
    EXPECT_EQ(ReadFile(file), c.content);
    EXPECT_EQ(ReadFile(dir_ / (std::string(c.name) + ".bak")), "old backup");
    EXPECT_FALSE(Exists(dir_ / (std::string(c.name) + ".tmp")));
  }
  auto failure = Convert(dir_ / "invalid");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->details().line, 2u);
  EXPECT_NE(std::string(failure->what()).find("строка 2 не читается в кодировке UTF-8"),
            std::string::npos)
      << failure->what();
}

TEST_F(Replace, ExactlyMaxLinesConverts) {
  const fs::path file = dir_ / "big.css";
  std::string text;
  for (std::uint64_t i = 0; i < kMaxLines; ++i) text += " x \r\n";
  WriteFile(file, text);
  ASSERT_FALSE(Convert(file));
  EXPECT_EQ(ReadFile(file), std::string(kMaxLines, 'x'));
}

TEST_F(Replace, FolderAtBackupNameIsKept) {
  const fs::path file = dir_ / "site.css";
  WriteFile(file, kText);
  fs::create_directory(dir_ / "site.css.bak");
  WriteFile(dir_ / "site.css.bak" / "inside", "keep me");
  auto failure = Convert(file);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kBackupIsFolder);
  EXPECT_EQ(ReadFile(file), kText);
  EXPECT_EQ(ReadFile(dir_ / "site.css.tmp"), kFlat);
  EXPECT_EQ(ReadFile(dir_ / "site.css.bak" / "inside"), "keep me");
}

// Returns the step a conversion must report when call `index` of `calls` fails.
FailureReason ExpectedReason(const std::vector<std::string>& calls, std::size_t index) {
  const std::string& call = calls[index];
  const auto earlier = std::count(calls.begin(), calls.begin() + static_cast<long>(index), call);
  if (call == "open") return FailureReason::kOpenSource;
  if (call == "fstat" || call == "read" || call == "close-input") return FailureReason::kReadSource;
  if (call == "lstat") return FailureReason::kRemoveBackup;
  if (call == "remove")  // first the stale temporary file, then the old backup
    return earlier == 0 ? FailureReason::kWriteTemporary : FailureReason::kRemoveBackup;
  if (call == "rename")
    return earlier == 0 ? FailureReason::kRenameToBackup : FailureReason::kRenameToFile;
  return FailureReason::kWriteTemporary;  // create, write, fchmod, fsync, close-output
}

// Every file-system call of a conversion fails in turn: the content always survives
// whole under the file's name or the backup name, and the disk holds what the step
// that failed leaves.
TEST_F(Replace, EveryCallFailingInTurn) {
  const fs::path file = dir_ / "site.css";
  const fs::path tmp = dir_ / "site.css.tmp";
  const fs::path bak = dir_ / "site.css.bak";
  qv::testing::FaultyFileSystem counting;
  WriteFile(file, kText);
  WriteFile(bak, "old backup");
  ASSERT_FALSE(Convert(file, counting));
  const std::vector<std::string> calls = counting.calls();
  ASSERT_GE(calls.size(), 10u);

  for (std::size_t n = 1; n <= calls.size(); ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " (" + calls[n - 1] + ")");
    fs::remove(file);
    fs::remove(tmp);
    WriteFile(file, kText);
    WriteFile(bak, "old backup");
    qv::testing::FaultyFileSystem faulty(static_cast<int>(n),
                                         std::make_error_code(std::errc::no_space_on_device));
    auto failure = Convert(file, faulty);
    ASSERT_TRUE(failure) << "a failed call was reported as success";
    EXPECT_EQ(failure->file(), file);
    EXPECT_EQ(failure->reason(), ExpectedReason(calls, n - 1));
    switch (failure->reason()) {
      case FailureReason::kRenameToFile:
        EXPECT_FALSE(Exists(file));
        EXPECT_EQ(ReadFile(bak), kText);
        EXPECT_EQ(ReadFile(tmp), kFlat);
        break;
      case FailureReason::kRenameToBackup:
        EXPECT_EQ(ReadFile(file), kText);
        EXPECT_FALSE(Exists(bak));
        EXPECT_EQ(ReadFile(tmp), kFlat);
        break;
      case FailureReason::kRemoveBackup:
        EXPECT_EQ(ReadFile(file), kText);
        EXPECT_EQ(ReadFile(bak), "old backup");
        EXPECT_EQ(ReadFile(tmp), kFlat);
        break;
      default:
        EXPECT_EQ(ReadFile(file), kText);
        EXPECT_EQ(ReadFile(bak), "old backup");
        EXPECT_FALSE(Exists(tmp));
        break;
    }
  }
}

}  // namespace
}  // namespace qv
