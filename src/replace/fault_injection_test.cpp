// Every file-system call of a conversion made to fail in turn, with each of the errors a
// disk really gives, on a file of several chunks: the content always survives whole, the
// failure names the file, and the disk holds what the failing step leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flatten/flatten.h"
#include "replace/conversion_error.h"
#include "replace/replace.h"
#include "testing/faulty_file_system.h"
#include "testing/replacement_state.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testkit::FaultyFileSystem;
using qv::testkit::ReadFile;
using qv::testkit::Step;
using qv::testkit::TempDir;
namespace fs = std::filesystem;

// Returns the step that call `index` of a successful conversion's `calls` belongs to.
Step StepOf(const std::vector<std::string>& calls, std::size_t index) {
  std::size_t renames = 0;
  bool written = false, backup_looked_at = false;
  for (std::size_t i = 0; i <= index; ++i) {
    if (calls[i] == "close-output") written = true;
    if (calls[i] == "lstat" && written) backup_looked_at = true;  // not the file's own
    if (calls[i] == "rename") ++renames;
  }
  if (calls[index] == "flush-folder") return Step::kAfterRenames;
  if (renames == 2) return Step::kRenameToFile;
  if (renames == 1) return Step::kRenameToBackup;
  return backup_looked_at ? Step::kRemoveBackup : Step::kConvert;
}

// Returns the failure a conversion reports when call `index` of `calls` fails.
FailureReason ReasonFor(const std::vector<std::string>& calls, std::size_t index) {
  static const std::map<std::string, FailureReason> kConvertReasons = {
      {"open-folder", FailureReason::kOpenSource},
      {"open", FailureReason::kOpenSource},
      {"fstat", FailureReason::kReadSource},
      {"lock", FailureReason::kLockSource},
      {"lstat", FailureReason::kLockSource},
      {"stat", FailureReason::kLockSource},
      {"read", FailureReason::kReadSource},
      {"list-attributes", FailureReason::kCopyAttributes},
      {"set-attribute", FailureReason::kCopyAttributes},
      {"clear-access-list", FailureReason::kCopyAttributes},
      {"remove", FailureReason::kWriteTemporary},
      {"create", FailureReason::kWriteTemporary},
      {"write", FailureReason::kWriteTemporary},
      {"truncate", FailureReason::kWriteTemporary},
      {"chown", FailureReason::kWriteTemporary},
      {"fchmod", FailureReason::kWriteTemporary},
      {"fsync", FailureReason::kWriteTemporary},
      {"close-output", FailureReason::kWriteTemporary},
  };
  switch (StepOf(calls, index)) {
    case Step::kConvert:
      return kConvertReasons.at(calls[index]);
    case Step::kRemoveBackup:
      return FailureReason::kRemoveBackup;
    case Step::kRenameToBackup:
      return FailureReason::kRenameToBackup;
    case Step::kRenameToFile:
      return FailureReason::kRenameToFile;
    case Step::kAfterRenames:
      return FailureReason::kSyncFolder;
  }
  return FailureReason::kOpenSource;
}

struct Fault {
  const char* name;
  std::errc error;
  bool persistent;  // every call after the first failing one fails too
};

const Fault kFaults[] = {
    {"no space", std::errc::no_space_on_device, false},
    {"no space, and it stays full", std::errc::no_space_on_device, true},
    {"input/output error", std::errc::io_error, false},
    {"input/output error, and it goes on", std::errc::io_error, true},
    {"access denied", std::errc::permission_denied, false},
    {"name too long", std::errc::filename_too_long, false},
    {"name taken (a rename that never replaces)", std::errc::file_exists, false},
};

class FaultInjection : public ::testing::TestWithParam<bool> {
 protected:
  // Puts the file, and the old backup when the test has one, back as they were.
  void Lay() { qv::testkit::LayOut(names_, contents_); }

  // Converts the file through `faulty`; returns the failure, if any.
  std::optional<ConversionError> Convert(FaultyFileSystem& faulty) {
    FileNames names{names_.FILE1, {}, {}};
    try {
      IzmenIma(names, {encoding_, faulty});
    } catch (const ConversionError& e) {
      return e;
    }
    return std::nullopt;
  }

  TempDir dir_;
  const FileNames names_{dir_ / "site.css", dir_ / "site.css.tmp", dir_ / "site.css.bak"};
  qv::testkit::Contents contents_{
      qv::testkit::SeveralChunksText(),
      {},
      GetParam() ? std::optional<std::string>("an old backup") : std::nullopt};
  TextEncoding encoding_ = TextEncoding::Utf8();
};

TEST_P(FaultInjection, EveryCallFailsInTurnWithEachError) {
  Lay();
  FaultyFileSystem counting;
  ASSERT_FALSE(Convert(counting));
  contents_.flat = ReadFile(names_.FILE1);
  ASSERT_TRUE(contents_.flat == FlattenText(contents_.text, encoding_));
  const std::vector<std::string> calls = counting.calls();
  // The file takes several reads and writes, and one cut of the temporary file.
  ASSERT_GE(std::count(calls.begin(), calls.end(), "read"), 4);
  ASSERT_GE(std::count(calls.begin(), calls.end(), "write"), 2);
  ASSERT_EQ(std::count(calls.begin(), calls.end(), "truncate"), 1);

  for (const Fault& fault : kFaults) {
    for (std::size_t n = 1; n <= calls.size(); ++n) {
      SCOPED_TRACE(std::string(fault.name) + ", call " + std::to_string(n) + " (" + calls[n - 1] +
                   ")");
      Lay();
      const std::error_code error = std::make_error_code(fault.error);
      FaultyFileSystem faulty(static_cast<int>(n), error, fault.persistent);
      auto failure = Convert(faulty);
      ASSERT_TRUE(failure) << "a failed call was reported as success";
      EXPECT_EQ(failure->reason(), ReasonFor(calls, n - 1));
      EXPECT_EQ(failure->details().code, error);
      const std::string message = failure->what();
      if (failure->reason() == FailureReason::kSyncFolder) {
        // The one failure that comes after a finished conversion, and says so.
        EXPECT_EQ(message.rfind("не удалось сбросить на диск папку \"" +
                                    names_.FILE1.parent_path().string() +
                                    "\" после преобразования \"" + names_.FILE1.string() + "\": ",
                                0),
                  0u)
            << message;
        EXPECT_NE(
            message.find("; файл преобразован, но изменение может не пережить отключение питания"),
            std::string::npos)
            << message;
      } else {
        EXPECT_EQ(message.rfind("не удалось преобразовать \"" + names_.FILE1.string() + "\": ", 0),
                  0u)
            << message;
      }
      EXPECT_NE(message.find(SystemReasonText(error)), std::string::npos) << message;
      qv::testkit::ExpectLeftAfter(StepOf(calls, n - 1), names_, contents_, fault.persistent);
    }
  }
}

// Outside UTF-8 a line whose trimmed end might cut a UTF-8 character is checked by reading
// the file once more: that second open and its reads failing refuse the conversion as a
// failed read, and leave everything as it was.
TEST(FaultInjectionOfTheCheck, ReadingTheFileAgainFails) {
  std::optional<TextEncoding> cp1251;
  try {
    cp1251 = TextEncoding::ForCharset(
#ifdef _WIN32
        "1251"
#else
        "CP1251"
#endif
    );
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what();
  }
  TempDir dir;
  const FileNames names{dir / "site.css", dir / "site.css.tmp", dir / "site.css.bak"};
  // "АР" and a no-break space ending every line: each line end is checked, none is UTF-8.
  std::string line = "\xC0\xD0\xA0\r\n";
  const qv::testkit::Contents contents{line + line + line, "\xC0\xD0\xC0\xD0\xC0\xD0",
                                       std::string("an old backup")};
  qv::testkit::LayOut(names, contents);
  FaultyFileSystem counting;
  FileNames copy = names;
  IzmenIma(copy, {*cp1251, counting});
  EXPECT_EQ(ReadFile(names.FILE1), contents.flat);
  const std::vector<std::string> calls = counting.calls();
  const auto again =
      std::find(std::find(calls.begin(), calls.end(), "open") + 1, calls.end(), "open");
  ASSERT_NE(again, calls.end()) << "the file was not opened again";
  // Opened, looked at (it must be the file being converted), read.
  ASSERT_EQ(again[1], "fstat");
  ASSERT_EQ(again[2], "read");
  const std::size_t opened = static_cast<std::size_t>(again - calls.begin()) + 1;
  for (std::size_t n : {opened, opened + 1, opened + 2}) {
    SCOPED_TRACE(calls[n - 1]);
    qv::testkit::LayOut(names, contents);
    FaultyFileSystem faulty(static_cast<int>(n));
    copy = names;
    try {
      IzmenIma(copy, {*cp1251, faulty});
      ADD_FAILURE() << "converted";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.reason(), FailureReason::kReadSource);
      EXPECT_EQ(e.details().code, std::errc::io_error);
    }
    EXPECT_EQ(ReadFile(names.FILE1), contents.text);
    EXPECT_EQ(ReadFile(names.FILE3), "an old backup");
    EXPECT_FALSE(fs::exists(names.FILE2));
  }
}

INSTANTIATE_TEST_SUITE_P(OldBackup, FaultInjection, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

}  // namespace
}  // namespace qv
