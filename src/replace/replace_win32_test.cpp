// IzmenIma with what Windows adds: files that other programs hold open, read-only
// files, device names, its limit on a name's length, and what a file carries besides its
// content (security descriptor, attributes, alternate data streams).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "encoding/wide_text_win32.h"
#include "testing/faulty_file_system.h"
#include "testing/file_security_win32.h"
#include "testing/replace_fixture.h"

namespace qv {
namespace {

using qv::testkit::AllowedSids;
using qv::testkit::DescriptorText;
using qv::testkit::Exists;
using qv::testkit::ReadFile;
using qv::testkit::SetDacl;
using qv::testkit::UserSid;
using qv::testkit::WriteFile;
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

// The file's folder is held open for the whole conversion, shared for everything but
// removal: another program trying, before each call of the conversion, to rename the
// folder away (to put another in its place) fails every time, and the conversion ends in
// the folder it began in. Once it is done, the folder renames as any other.
TEST_F(Replace, FolderCannotBeRenamedDuringTheConversion) {
  const fs::path folder = dir_ / "site", file = folder / "site.css", moved = dir_ / "moved";
  fs::create_directory(folder);
  WriteFile(file, kText);
  qv::testkit::FaultyFileSystem counting;
  ASSERT_FALSE(Convert(file, counting));
  const std::size_t calls = counting.calls().size();
  fs::remove(folder / "site.css.bak");
  WriteFile(file, kText);

  qv::testkit::FaultyFileSystem watched;
  std::vector<std::string> renamed_before;
  for (std::size_t n = 2; n <= calls; ++n)
    watched.Before(static_cast<int>(n), [&, n] {
      if (!::MoveFileExW(folder.c_str(), moved.c_str(), 0)) return;
      renamed_before.push_back(counting.calls()[n - 1]);
      ::MoveFileExW(moved.c_str(), folder.c_str(), 0);
    });
  ASSERT_FALSE(Convert(file, watched));
  EXPECT_TRUE(renamed_before.empty()) << "the folder was renamed before " << renamed_before.size()
                                      << " calls, the first " << renamed_before.front();
  EXPECT_EQ(ReadFile(file), kFlat);
  EXPECT_EQ(ReadFile(folder / "site.css.bak"), kText);
  EXPECT_FALSE(Exists(folder / "site.css.tmp"));
  EXPECT_TRUE(::MoveFileExW(folder.c_str(), moved.c_str(), 0)) << "the folder stays held";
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

// The converted file keeps the file's own DACL, protected or open to the folder's entries
// as it was, rather than the folder's inherited one, whatever the DACL lets in. Where the
// file system keeps less than a DACL (Wine holds only mode bits), the converted file keeps
// what it shows of the original's.
TEST_F(Replace, KeepsTheSecurityDescriptor) {
  const fs::path file = dir_ / "site.css";
  const fs::path fresh = dir_ / "fresh.css";
  WriteFile(fresh, kText);
  const std::wstring folders = DescriptorText(fresh);
  const std::wstring me = UserSid();
  struct Case {
    const char* what;
    std::wstring dacl;
  } cases[] = {
      {"the user alone, protected", L"D:P(A;;FA;;;" + me + L")"},
      {"everyone may change it, protected", L"D:P(A;;FA;;;" + me + L")(A;;FA;;;WD)"},
      {"a well-known group may read it, protected",
       L"D:P(A;;FA;;;" + me + L")(A;;0x1200a9;;;BU)(A;;FA;;;SY)"},
      {"an entry inherited from the folder, not protected",
       L"D:AI(A;;FA;;;" + me + L")(A;ID;FA;;;WD)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& name : {file, dir_ / "site.css.bak"}) fs::remove(name);
    WriteFile(file, kText);
    SetDacl(file, c.dacl);
    const std::wstring before = DescriptorText(file);
    // Else the test would show nothing: a new file would get it anyway.
    ASSERT_NE(before, folders) << "the folder gives new files this DACL already";
    if (before.find(c.dacl) == std::wstring::npos)
      std::cout << "[   NOTE   ] the file system keeps " << Utf8FromWide(before) << " of "
                << Utf8FromWide(c.dacl) << "\n";
    ASSERT_FALSE(Convert(file));
    EXPECT_EQ(ReadFile(file), kFlat);
    EXPECT_EQ(DescriptorText(file), before);
  }
}

// The temporary file lets in nobody but the user from the moment it is made until it gets
// the original's security descriptor, even when the original lets everyone in: a reader
// the folder would admit never meets its content.
TEST_F(Replace, TemporaryFileIsTheUsersAloneUntilItsDescriptor) {
  const fs::path file = dir_ / "site.css";
  const fs::path tmp = dir_ / "site.css.tmp";
  const std::wstring me = UserSid();
  const std::wstring system = L"S-1-5-18";  // the system itself, which Wine always shows
  auto lay = [&] {
    for (const fs::path& name : {file, dir_ / "site.css.bak"}) fs::remove(name);
    WriteFile(file, kText);
    SetDacl(file, L"D:P(A;;FA;;;" + me + L")(A;;FA;;;WD)");
  };
  lay();
  qv::testkit::FaultyFileSystem counting;
  ASSERT_FALSE(Convert(file, counting));
  const std::vector<std::string>& calls = counting.calls();
  const auto created = std::find(calls.begin(), calls.end(), "create");
  const auto last_set = std::find(calls.rbegin(), calls.rend(), "set-attribute");
  ASSERT_NE(created, calls.end());
  ASSERT_NE(last_set, calls.rend()) << "no security descriptor was set";
  // Call numbers count from 1: just after the creation, and just before the descriptor.
  const int after_create = static_cast<int>(created - calls.begin()) + 2;
  const int before_descriptor = static_cast<int>(calls.rend() - last_set);

  lay();
  qv::testkit::FaultyFileSystem watched;
  int looked = 0;
  for (int call : {after_create, before_descriptor}) {
    watched.Before(call, [&, call] {
      SCOPED_TRACE("before call " + std::to_string(call));
      ++looked;
      for (const std::wstring& sid : AllowedSids(tmp))
        EXPECT_TRUE(sid == me || sid == system)
            << Utf8FromWide(sid) << " may open the temporary file";
    });
  }
  ASSERT_FALSE(Convert(file, watched));
  EXPECT_EQ(looked, 2);
  EXPECT_EQ(ReadFile(file), kFlat);
}

// A security descriptor that cannot be given to the temporary file fails the conversion,
// and the message says which part did not carry over; nothing is lost.
TEST_F(Replace, DescriptorThatCannotBeSetIsNamed) {
  const fs::path file = dir_ / "site.css";
  WriteFile(file, kText);
  qv::testkit::FaultyFileSystem counting;
  ASSERT_FALSE(Convert(file, counting));
  const std::vector<std::string>& calls = counting.calls();
  const auto last_set = std::find(calls.rbegin(), calls.rend(), "set-attribute");
  ASSERT_NE(last_set, calls.rend()) << "no security descriptor was set";

  WriteFile(file, kText);
  fs::remove(dir_ / "site.css.bak");
  qv::testkit::FaultyFileSystem faulty(static_cast<int>(calls.rend() - last_set),
                                       std::make_error_code(std::errc::permission_denied));
  auto failure = Convert(file, faulty);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kCopyAttributes);
  EXPECT_NE(std::string(failure->what()).find("\"права доступа\""), std::string::npos)
      << failure->what();
  EXPECT_EQ(ReadFile(file), kText);
  EXPECT_FALSE(Exists(dir_ / "site.css.tmp"));
  EXPECT_FALSE(Exists(dir_ / "site.css.bak"));
}

// The converted file keeps the hidden, system and not-content-indexed attributes, and is
// marked for archiving, as its content is new. (Wine keeps no not-content-indexed mark:
// there the test holds the file to what the system shows of the original.)
TEST_F(Replace, KeepsTheAttributes) {
  const fs::path file = dir_ / "site.css";
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  struct Case {
    const char* what;
    DWORD attributes;
  } cases[] = {
      {"hidden, archive", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
      {"system, not content-indexed", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED},
      {"hidden, not for archiving", FILE_ATTRIBUTE_HIDDEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& name : {file, dir_ / "site.css.bak"}) {
      ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
      fs::remove(name);
    }
    WriteFile(file, kText);
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), c.attributes));
    const DWORD before = ::GetFileAttributesW(file.c_str()) & kKept;
    ASSERT_NE(before & ~FILE_ATTRIBUTE_ARCHIVE, 0u) << "the file system kept none of them";
    ASSERT_FALSE(Convert(file));
    EXPECT_EQ(ReadFile(file), kFlat);
    EXPECT_EQ(::GetFileAttributesW(file.c_str()) & kKept, before | FILE_ATTRIBUTE_ARCHIVE);
  }
}

// Returns whether the volume of `folder` holds alternate data streams.
bool HoldsStreams(const fs::path& folder) {
  DWORD volume = 0;
  EXPECT_TRUE(::GetVolumeInformationW(folder.root_path().c_str(), nullptr, 0, nullptr, nullptr,
                                      &volume, nullptr, 0));
  return (volume & FILE_NAMED_STREAMS) != 0;
}

// The converted file keeps the alternate data streams, the mark of a file downloaded from
// the internet among them, and so does the backup.
TEST_F(Replace, KeepsTheAlternateDataStreams) {
  if (!HoldsStreams(dir_.path()))
    GTEST_SKIP() << "the file system of " << dir_.path()
                 << " holds no alternate data streams (Wine's never does)";
  const fs::path file = dir_ / "site.css";
  const struct {
    std::wstring name;
    std::string content;
  } streams[] = {
      {L"Zone.Identifier",
       "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.org/site.css\r\n"},
      {L"empty", ""},
      {L"заметки", std::string(100000, 'n')},
  };
  WriteFile(file, kText);
  for (const auto& stream : streams) WriteFile(file.native() + L":" + stream.name, stream.content);
  ASSERT_FALSE(Convert(file));
  EXPECT_EQ(ReadFile(file), kFlat);
  for (const fs::path& name : {file, dir_ / "site.css.bak"})
    for (const auto& stream : streams)
      EXPECT_EQ(ReadFile(name.native() + L":" + stream.name), stream.content)
          << name << ":" << Utf8FromWide(stream.name);
}

// A stream too large to be held in memory refuses the conversion, saying so; the file is
// left as it was.
TEST_F(Replace, StreamTooLargeIsRefused) {
  if (!HoldsStreams(dir_.path()))
    GTEST_SKIP() << "the file system of " << dir_.path()
                 << " holds no alternate data streams (Wine's never does)";
  const fs::path file = dir_ / "site.css";
  WriteFile(file, kText);
  WriteFile(file.native() + L":big", std::string((16 << 20) + 1, 'b'));
  auto failure = Convert(file);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kCopyAttributes);
  EXPECT_EQ(failure->details().code, std::errc::file_too_large);
  EXPECT_NE(std::string(failure->what()).find("файл слишком велик"), std::string::npos)
      << failure->what();
  EXPECT_EQ(ReadFile(file), kText);
  EXPECT_FALSE(Exists(dir_ / "site.css.tmp"));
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
        DescribeFailure(c.reason, {.file = "a.css", .other = "a.css.tmp", .code = win32(c.code)});
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
  }
  EXPECT_EQ(win32(ERROR_FILENAME_EXCED_RANGE), std::errc::filename_too_long);
  EXPECT_EQ(win32(ERROR_ACCESS_DENIED), std::errc::permission_denied);
}

}  // namespace
}  // namespace qv
