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

#include "convert/conversion_error.h"
#include "convert/flatten.h"
#include "convert/replace.h"
#include "testing/faulty_file_system.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testing::Exists;
using qv::testing::FaultyFileSystem;
using qv::testing::ReadFile;
using qv::testing::TempDir;
using qv::testing::WriteFile;
namespace fs = std::filesystem;

// Returns a text of about 4 MiB that takes several reads and writes: indented lines,
// then a line whose 2.5 MiB of trailing vertical tabs are written out before the line
// end shows they were trailing (so the temporary file is cut back), then more lines.
std::string SeveralChunks() {
  std::string text;
  for (int i = 0; text.size() < 1200 * 1024; ++i)
    text += "\t.rule-" + std::to_string(i) + " {  margin:  0;\t}  \r\n";
  text += "last words" + std::string(2560 * 1024, '\v') + "\n";
  for (int i = 0; text.size() < 4096 * 1024; ++i) text += "  var x" + std::to_string(i) + ";\n";
  return text;
}

// The steps of replacement with backup, in order.
enum class Step { kConvert, kRemoveBackup, kRenameToBackup, kRenameToFile };

// Returns the step that call `index` of a successful conversion's `calls` belongs to.
Step StepOf(const std::vector<std::string>& calls, std::size_t index) {
  std::size_t renames = 0;
  bool backup_looked_at = false;
  for (std::size_t i = 0; i <= index; ++i) {
    if (calls[i] == "lstat") backup_looked_at = true;
    if (calls[i] == "rename") ++renames;
  }
  if (renames == 2) return Step::kRenameToFile;
  if (renames == 1) return Step::kRenameToBackup;
  return backup_looked_at ? Step::kRemoveBackup : Step::kConvert;
}

// Returns the failure a conversion reports when call `index` of `calls` fails.
FailureReason ReasonFor(const std::vector<std::string>& calls, std::size_t index) {
  static const std::map<std::string, FailureReason> kConvertReasons = {
      {"open", FailureReason::kOpenSource},
      {"fstat", FailureReason::kReadSource},
      {"read", FailureReason::kReadSource},
      {"close-input", FailureReason::kReadSource},
      {"remove", FailureReason::kWriteTemporary},
      {"create", FailureReason::kWriteTemporary},
      {"write", FailureReason::kWriteTemporary},
      {"truncate", FailureReason::kWriteTemporary},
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
};

class FaultInjection : public ::testing::TestWithParam<bool> {
 protected:
  // Puts the file, and the old backup when the test has one, back as they were.
  void Lay() {
    for (const fs::path& name : {file_, tmp_, bak_}) fs::remove(name);
    WriteFile(file_, text_);
    if (GetParam()) WriteFile(bak_, kOldBackup);
  }

  // Converts the file through `faulty`; returns the failure, if any.
  std::optional<ConversionError> Convert(FaultyFileSystem& faulty) {
    FileNames names{file_, {}, {}};
    try {
      IzmenIma(names, {encoding_, faulty});
    } catch (const ConversionError& e) {
      return e;
    }
    return std::nullopt;
  }

  // Checks that the backup name holds what stood there before the conversion.
  void ExpectOldBackup() {
    if (GetParam()) {
      EXPECT_EQ(ReadFile(bak_), kOldBackup);
    } else {
      EXPECT_FALSE(Exists(bak_));
    }
  }

  const std::string kOldBackup = "the backup of an earlier conversion";
  TempDir dir_;
  const fs::path file_ = dir_ / "site.css";
  const fs::path tmp_ = dir_ / "site.css.tmp";
  const fs::path bak_ = dir_ / "site.css.bak";
  const std::string text_ = SeveralChunks();
  TextEncoding encoding_ = TextEncoding::Utf8();
};

TEST_P(FaultInjection, EveryCallFailsInTurnWithEachError) {
  Lay();
  FaultyFileSystem counting;
  ASSERT_FALSE(Convert(counting));
  const std::string flat = ReadFile(file_);
  ASSERT_EQ(flat, FlattenText(text_, encoding_));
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
      EXPECT_EQ(message.rfind("не удалось преобразовать \"" + file_.string() + "\": ", 0), 0u)
          << message;
      EXPECT_NE(message.find(SystemReasonText(error)), std::string::npos) << message;

      switch (StepOf(calls, n - 1)) {
        case Step::kConvert:
          EXPECT_EQ(ReadFile(file_), text_);
          ExpectOldBackup();
          // The failed temporary file is removed, unless the disk refuses that too.
          if (!fault.persistent) {
            EXPECT_FALSE(Exists(tmp_));
          }
          break;
        case Step::kRemoveBackup:
          EXPECT_EQ(ReadFile(file_), text_);
          ExpectOldBackup();
          EXPECT_EQ(ReadFile(tmp_), flat);
          break;
        case Step::kRenameToBackup:
          EXPECT_EQ(ReadFile(file_), text_);
          EXPECT_FALSE(Exists(bak_));
          EXPECT_EQ(ReadFile(tmp_), flat);
          break;
        case Step::kRenameToFile:
          EXPECT_FALSE(Exists(file_));
          EXPECT_EQ(ReadFile(bak_), text_);
          EXPECT_EQ(ReadFile(tmp_), flat);
          break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OldBackup, FaultInjection, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

}  // namespace
}  // namespace qv
