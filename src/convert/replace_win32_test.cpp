// IzmenIma with what Windows adds: files that other programs hold open, read-only
// files, device names and its limit on a name's length.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "convert/replace_test.h"

namespace qv {
namespace {

using qv::testing::Exists;
using qv::testing::ReadFile;
using qv::testing::WriteFile;
namespace fs = std::filesystem;

// Holds a file open as another program would, sharing it only as `share` allows.
class OpenElsewhere {
 public:
  OpenElsewhere(const fs::path& name, DWORD share)
      : handle_(::CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << name;
  }
  ~OpenElsewhere() { ::CloseHandle(handle_); }
  OpenElsewhere(const OpenElsewhere&) = delete;
  OpenElsewhere& operator=(const OpenElsewhere&) = delete;

 private:
  HANDLE handle_;
};

// Returns whether `name` has the read-only attribute.
bool IsReadOnly(const fs::path& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// Gives `name` the read-only attribute.
void MakeReadOnly(const fs::path& name) {
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY)) << name;
}

// A file another program holds open: the conversion fails at the step that needs what
// the other program does not share, and the content stays whole.
TEST_F(Replace, FileInUseByAnotherProgram) {
  const fs::path file = dir_ / "site.css";
  const fs::path bak = dir_ / "site.css.bak";
  const fs::path tmp = dir_ / "site.css.tmp";
  struct Case {
    const char* what;
    fs::path held;
    DWORD share;
    FailureReason reason;
    const char* text;
  } cases[] = {
      // Opened with no sharing at all: not even reading is allowed.
      {"file, no sharing", file, 0, FailureReason::kOpenSource, "файл занят другой программой"},
      // Opened for reading, as an editor does: readable, but it cannot be renamed.
      {"file, read sharing", file, FILE_SHARE_READ, FailureReason::kRenameToBackup,
       "файл занят другой программой"},
      // The old backup is open: it cannot be removed.
      {"backup, no sharing", bak, 0, FailureReason::kRemoveBackup, "файл занят другой программой"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(tmp);
    WriteFile(file, kText);
    WriteFile(bak, "old backup");
    std::optional<ConversionError> failure;
    {
      OpenElsewhere other(c.held, c.share);
      failure = Convert(file);
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason(), c.reason);
    EXPECT_EQ(failure->details().code,
              std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
    EXPECT_NE(std::string(failure->what()).find(c.text), std::string::npos) << failure->what();
    EXPECT_EQ(ReadFile(file), kText);
    if (c.reason == FailureReason::kRenameToBackup) {
      EXPECT_FALSE(Exists(bak));  // removed before the rename was tried
      EXPECT_EQ(ReadFile(tmp), kFlat);
    } else {
      EXPECT_EQ(ReadFile(bak), "old backup");
    }
  }
}

// A read-only name, whichever of the three it is, stops the conversion before anything is
// lost: the file itself is protected by its owner and refused; a read-only old backup or
// temporary file cannot be removed. Every file keeps its content, and no backup appears.
TEST_F(Replace, ReadOnlyNames) {
  const fs::path file = dir_ / "site.css";
  const fs::path tmp = dir_ / "site.css.tmp";
  const fs::path bak = dir_ / "site.css.bak";
  struct Case {
    const char* name;
    fs::path read_only;
    bool old_backup;
    FailureReason reason;
    const char* text;
  } cases[] = {
      {"the file", file, true, FailureReason::kReadOnly, "только для чтения"},
      {"the old backup", bak, true, FailureReason::kRemoveBackup, "доступ запрещён"},
      {"the temporary name", tmp, false, FailureReason::kWriteTemporary, "доступ запрещён"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& name : {file, tmp, bak}) {
      if (Exists(name)) ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
      fs::remove(name);
    }
    WriteFile(file, kText);
    if (c.old_backup) WriteFile(bak, "old backup");
    if (c.read_only == tmp) WriteFile(tmp, "someone else's");
    MakeReadOnly(c.read_only);
    auto failure = Convert(file);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason(), c.reason);
    EXPECT_NE(std::string(failure->what()).find(c.text), std::string::npos) << failure->what();
    if (c.reason == FailureReason::kRemoveBackup) {
      EXPECT_EQ(failure->details().code, std::errc::permission_denied);
    }
    EXPECT_EQ(ReadFile(file), kText);
    EXPECT_TRUE(IsReadOnly(c.read_only));
    if (c.old_backup) {
      EXPECT_EQ(ReadFile(bak), "old backup");
    } else {
      EXPECT_FALSE(Exists(bak));
    }
    if (c.read_only == tmp) {
      EXPECT_EQ(ReadFile(tmp), "someone else's");
    }
    if (c.read_only == file) {
      EXPECT_FALSE(Exists(tmp));
    }
  }
}

// A device name is no file to convert, and opening it never waits.
TEST_F(Replace, DeviceNameIsRefused) {
  auto failure = Convert("NUL");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kNotRegularFile);
}

// A name whose temporary name is one character longer than a name may be (255): the
// temporary file cannot be made and the file stays. (Windows reports this as a name
// too long or invalid, Wine as a name not found: the code is not checked here.)
TEST_F(Replace, TemporaryNameTooLong) {
  const fs::path file = dir_ / std::string(252, 'n');
  WriteFile(file, kText);
  auto failure = Convert(file);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kWriteTemporary);
  EXPECT_EQ(failure->details().other, names_.FILE2);
  EXPECT_EQ(ReadFile(file), kText);
  EXPECT_FALSE(Exists(dir_ / "site.css.bak"));
}

// The Win32 codes the messages single out read as the conditions they stand for.
TEST(Win32Codes, ReadAsTheirConditions) {
  auto win32 = [](DWORD code) {
    return std::error_code(static_cast<int>(code), std::system_category());
  };
  struct Case {
    FailureReason reason;
    DWORD code;
    const char* text;
  } cases[] = {
      {FailureReason::kOpenSource, ERROR_FILE_NOT_FOUND, ": нет такого файла"},
      {FailureReason::kOpenSource, ERROR_PATH_NOT_FOUND, ": нет такого файла"},
      {FailureReason::kOpenSource, ERROR_ACCESS_DENIED, "не удалось открыть файл: доступ запрещён"},
      {FailureReason::kOpenSource, ERROR_LOCK_VIOLATION, "заблокирована другой программой"},
      {FailureReason::kWriteTemporary, ERROR_FILENAME_EXCED_RANGE, ": слишком длинное имя;"},
      {FailureReason::kWriteTemporary, ERROR_HANDLE_DISK_FULL, ": нет места на диске;"},
      {FailureReason::kWriteTemporary, ERROR_WRITE_PROTECT, ": диск защищён от записи;"},
      {FailureReason::kRenameToBackup, ERROR_ALREADY_EXISTS, ": такое имя уже существует;"},
      {FailureReason::kWriteTemporary, 0xE0000001, ": системная ошибка -536870911 ("},
  };
  for (const Case& c : cases) {
    const std::string message =
        DescribeFailure(c.reason, {"a.css", "a.css.tmp", win32(c.code), {}, 0, {}});
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
  }
  EXPECT_EQ(win32(ERROR_FILENAME_EXCED_RANGE), std::errc::filename_too_long);
  EXPECT_EQ(win32(ERROR_ACCESS_DENIED), std::errc::permission_denied);
}

}  // namespace
}  // namespace qv
