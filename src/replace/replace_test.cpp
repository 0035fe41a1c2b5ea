#include "replace/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "flatten/flatten.h"
#include "replace/conversion_error.h"
#include "testing/faulty_file_system.h"
#include "testing/flatten_feed.h"
#include "testing/replace_fixture.h"
#include "testing/temp_dir.h"
#include "testing/watched_file_system.h"

namespace qv {
namespace {

using qv::testkit::Exists;
using qv::testkit::ReadFile;
using qv::testkit::TempDir;
using qv::testkit::WriteFile;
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

// Whether a line is UTF-8 is judged on a second reading of the file, opened by its name
// when first asked. A name swapped for another file by then would have the check judge
// that file instead: the conversion is refused, and neither file is touched.
TEST_F(Replace, Utf8CheckReadsTheFileBeingConverted) {
  const std::optional<TextEncoding> cp1251 = LoadCodePage("CP1251", "1251");
  if (!cp1251) GTEST_SKIP() << "this system has no CP1251";
  encoding_ = *cp1251;
  const fs::path file = dir_ / "site.htm", moved = dir_ / "site.htm.old";
  const std::string utf8 = "<h1>\xD0\xA2\xD0\x9E\xD0\x92\xD0\x90\xD0\xA0\n</h1>\n";  // ТОВАР
  const std::string swapped = "<h1>\xD2\xCE\xC2\xC0\xD0\xA0\n</h1>\n";  // CP1251, not UTF-8
  WriteFile(file, utf8);
  qv::testkit::WatchedFileSystem watched;
  watched.on_open = [&] {
    if (watched.opened.size() != 2) return;
    fs::rename(file, moved);
    WriteFile(file, swapped);
  };
  const auto failure = Convert(file, watched);
  ASSERT_EQ(watched.opened.size(), 2u) << "the line was never checked";
  ASSERT_TRUE(failure) << "converted after the name was swapped";
  EXPECT_EQ(failure->reason(), FailureReason::kChangedWhileRead);
  EXPECT_EQ(ReadFile(moved), utf8);
  EXPECT_EQ(ReadFile(file), swapped);
  EXPECT_FALSE(Exists(dir_ / "site.htm.tmp"));
  EXPECT_FALSE(Exists(dir_ / "site.htm.bak"));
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

// A folder at the temporary name is kept with what it holds, and the message says what
// stands there rather than the system's bare "access denied" or "is a directory".
TEST_F(Replace, FolderAtTemporaryNameIsKept) {
  const fs::path file = dir_ / "site.css";
  WriteFile(file, kText);
  WriteFile(dir_ / "site.css.bak", "old backup");
  fs::create_directory(dir_ / "site.css.tmp");
  WriteFile(dir_ / "site.css.tmp" / "inside", "keep me");
  auto failure = Convert(file);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kTemporaryIsFolder);
  EXPECT_EQ(std::string(failure->what()),
            "не удалось преобразовать \"" + file.string() + "\": на месте временного файла \"" +
                (dir_ / "site.css.tmp").string() + "\" стоит папка; файл не изменён");
  EXPECT_EQ(ReadFile(file), kText);
  EXPECT_EQ(ReadFile(dir_ / "site.css.bak"), "old backup");
  EXPECT_EQ(ReadFile(dir_ / "site.css.tmp" / "inside"), "keep me");
}

// Another program makes a file under the file's own name between the two renames: the
// second rename refuses to replace it, so it survives, and the content before is the
// backup and the converted text the temporary file.
TEST_F(Replace, NameMadeBetweenTheRenamesSurvives) {
  const fs::path file = dir_ / "site.css";
  qv::testkit::FaultyFileSystem counting;
  WriteFile(file, kText);
  ASSERT_FALSE(Convert(file, counting));
  const std::vector<std::string>& calls = counting.calls();
  const auto second_rename =
      std::find(std::find(calls.begin(), calls.end(), "rename") + 1, calls.end(), "rename");
  ASSERT_NE(second_rename, calls.end());

  fs::remove(dir_ / "site.css.bak");
  WriteFile(file, kText);
  qv::testkit::FaultyFileSystem faulty;
  faulty.Before(static_cast<int>(second_rename - calls.begin()) + 1,
                [&] { WriteFile(file, "another program's"); });
  auto failure = Convert(file, faulty);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kRenameToFile);
  EXPECT_EQ(failure->details().code, std::errc::file_exists);
  EXPECT_EQ(ReadFile(file), "another program's");
  EXPECT_EQ(ReadFile(dir_ / "site.css.bak"), kText);
  EXPECT_EQ(ReadFile(dir_ / "site.css.tmp"), kFlat);
}

// Returns the step a conversion must report when call `index` of `calls` fails.
FailureReason ExpectedReason(const std::vector<std::string>& calls, std::size_t index) {
  const std::string& call = calls[index];
  const auto earlier = std::count(calls.begin(), calls.begin() + static_cast<long>(index), call);
  if (call == "open-folder" || call == "open") return FailureReason::kOpenSource;
  if (call == "fstat" || call == "read") return FailureReason::kReadSource;
  // The lock, then the looks at the file's name: does it still name the file locked?
  if (call == "lock" || call == "stat" || (call == "lstat" && earlier == 0))
    return FailureReason::kLockSource;
  if (call == "list-attributes" || call == "set-attribute" || call == "clear-access-list")
    return FailureReason::kCopyAttributes;
  if (call == "flush-folder") return FailureReason::kSyncFolder;
  if (call == "lstat") return FailureReason::kRemoveBackup;
  if (call == "remove")  // first the stale temporary file, then the old backup
    return earlier == 0 ? FailureReason::kWriteTemporary : FailureReason::kRemoveBackup;
  if (call == "rename")
    return earlier == 0 ? FailureReason::kRenameToBackup : FailureReason::kRenameToFile;
  return FailureReason::kWriteTemporary;  // create, write, chown, fchmod, fsync, close-output
}

// Every file-system call of a conversion fails in turn: the content always survives
// whole under the file's name or the backup name, and the disk holds what the step
// that failed leaves.
TEST_F(Replace, EveryCallFailingInTurn) {
  const fs::path file = dir_ / "site.css";
  const fs::path tmp = dir_ / "site.css.tmp";
  const fs::path bak = dir_ / "site.css.bak";
  qv::testkit::FaultyFileSystem counting;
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
    qv::testkit::FaultyFileSystem faulty(static_cast<int>(n),
                                         std::make_error_code(std::errc::no_space_on_device));
    auto failure = Convert(file, faulty);
    ASSERT_TRUE(failure) << "a failed call was reported as success";
    EXPECT_EQ(failure->file(), file);
    EXPECT_EQ(failure->reason(), ExpectedReason(calls, n - 1));
    switch (failure->reason()) {
      case FailureReason::kSyncFolder:  // converted, but maybe not for good
        EXPECT_EQ(ReadFile(file), kFlat);
        EXPECT_EQ(ReadFile(bak), kText);
        EXPECT_FALSE(Exists(tmp));
        break;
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

// Another conversion holds the file: this one refuses at once and touches nothing, not
// the file, not a stale temporary file, not the old backup. Between the other's two
// renames the file's name is free and the backup is what it holds.
TEST_F(Replace, FileHeldByAnotherConversionIsLeftAlone) {
  const fs::path file = dir_ / "site.css", tmp = dir_ / "site.css.tmp", bak = dir_ / "site.css.bak";
  const struct {
    const char* what;
    bool file_present;
  } cases[] = {{"the file held", true}, {"between the other's renames", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& name : {file, tmp, bak}) fs::remove(name);
    if (c.file_present) WriteFile(file, kText);
    WriteFile(tmp, "stale");
    WriteFile(bak, "old backup");
    const fs::path held_name = c.file_present ? file : bak;
    std::unique_ptr<Folder> folder;
    std::unique_ptr<InputFile> held;
    ASSERT_FALSE(SystemFileSystem().OpenFolder(dir_.path(), folder));
    ASSERT_FALSE(folder->OpenForReading(held_name.filename(), held));
    ASSERT_FALSE(held->Lock());

    auto failure = Convert(file);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason(), FailureReason::kInUse);
    EXPECT_EQ(std::string(failure->what()),
              "не удалось преобразовать \"" + file.string() +
                  "\": этот файл сейчас преобразует другой запуск программы; файл не изменён");
    if (c.file_present) {
      EXPECT_EQ(ReadFile(file), kText);
    } else {
      EXPECT_FALSE(Exists(file));
    }
    EXPECT_EQ(ReadFile(tmp), "stale");
    EXPECT_EQ(ReadFile(bak), "old backup");

    held.reset();  // let go: the next run goes ahead
    if (c.file_present) {
      ASSERT_FALSE(Convert(file));
      EXPECT_EQ(ReadFile(file), kFlat);
      EXPECT_EQ(ReadFile(bak), kText);
      EXPECT_FALSE(Exists(tmp));
    }
  }
}

// A second conversion of the file runs to its end just before each call of a first one,
// as a second run of the program would. Before the first has opened the file, and after
// its last rename, the two come one after the other; while the first holds the file, the
// second refuses; when the second takes the file between the first's opening and locking
// it, the first refuses. Whichever way, the file ends converted and the content before
// stands in the backup unless both converted.
TEST_F(Replace, SecondConversionBeforeEachCallOfTheFirst) {
  const fs::path file = dir_ / "site.css", tmp = dir_ / "site.css.tmp", bak = dir_ / "site.css.bak";
  qv::testkit::FaultyFileSystem counting;
  WriteFile(file, kText);
  ASSERT_FALSE(Convert(file, counting));
  const std::vector<std::string> calls = counting.calls();
  const auto open = std::find(calls.begin(), calls.end(), "open") - calls.begin();
  const auto lock = std::find(calls.begin(), calls.end(), "lock") - calls.begin();
  const auto flush = std::find(calls.begin(), calls.end(), "flush-folder") - calls.begin();
  ASSERT_LT(open, lock);
  ASSERT_LT(lock, flush);
  ASSERT_LT(flush, static_cast<long>(calls.size()));

  for (std::size_t n = 1; n <= calls.size(); ++n) {
    SCOPED_TRACE("before call " + std::to_string(n) + " (" + calls[n - 1] + ")");
    for (const fs::path& name : {file, tmp, bak}) fs::remove(name);
    WriteFile(file, kText);
    std::optional<ConversionError> second;
    bool second_ran = false;
    qv::testkit::FaultyFileSystem first_fs;
    first_fs.Before(static_cast<int>(n), [&] {
      FileNames names{file, {}, {}};
      second_ran = true;
      try {
        IzmenIma(names, {encoding_, SystemFileSystem()});
      } catch (const ConversionError& e) {
        second = e;
      }
    });
    const auto first = Convert(file, first_fs);
    ASSERT_TRUE(second_ran);
    const long index = static_cast<long>(n) - 1;
    const bool first_holds = index > lock && index < flush;
    const bool second_takes_it = index > open && index <= lock;
    if (first_holds) {
      ASSERT_TRUE(second) << "the second converted while the first held the file";
      EXPECT_EQ(second->reason(), FailureReason::kInUse);
      EXPECT_FALSE(first) << first->what();
    } else if (second_takes_it) {
      EXPECT_FALSE(second) << second->what();
      ASSERT_TRUE(first) << "the first converted a file the second had replaced";
      EXPECT_EQ(first->reason(), FailureReason::kInUse);
    } else {
      EXPECT_FALSE(second) << second->what();
      EXPECT_FALSE(first) << first->what();
    }
    EXPECT_EQ(ReadFile(file), kFlat);
    EXPECT_EQ(ReadFile(bak), first || second ? kText : kFlat);
    EXPECT_FALSE(Exists(tmp));
  }
}

}  // namespace
}  // namespace qv
