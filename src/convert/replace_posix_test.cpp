// IzmenIma on what only POSIX systems have: permission bits and owners, extended
// attributes, symbolic links, pipes and the file system's limit on a name's length.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/replace_test.h"
#include "testing/faulty_file_system.h"

namespace qv {
namespace {

using qv::testing::Exists;
using qv::testing::ReadFile;
using qv::testing::WriteFile;
namespace fs = std::filesystem;

// Returns the value of the extended attribute `name` of `file`, or "(none)".
std::string Attribute(const fs::path& file, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// Copying the extended attributes fails in turn, with an error a disk gives and with the
// refusals a user meets. One the file's owner may always set (user.*) fails the
// conversion, naming it, and the file is left as it was; a refused one that only
// privileged users may set (trusted.*, present when the tests run as root) is left out.
TEST_F(Replace, AttributeThatDoesNotCopy) {
  const fs::path file = dir_ / "site.css", tmp = dir_ / "site.css.tmp", bak = dir_ / "site.css.bak";
  bool privileged = false;
  auto lay = [&] {
    for (const fs::path& name : {file, tmp, bak}) fs::remove(name);
    WriteFile(file, kText);
    if (::setxattr(file.c_str(), "user.origin", "web", 3, 0) != 0) return false;
    privileged = ::setxattr(file.c_str(), "trusted.mark", "t", 1, 0) == 0;
    return true;
  };
  if (!lay()) GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  qv::testing::FaultyFileSystem counting;
  ASSERT_FALSE(Convert(file, counting));
  EXPECT_EQ(Attribute(file, "user.origin"), "web");
  EXPECT_EQ(Attribute(file, "trusted.mark"), privileged ? "t" : "(none)");
  std::vector<int> sets;
  for (std::size_t i = 0; i < counting.calls().size(); ++i)
    if (counting.calls()[i] == "set-attribute") sets.push_back(static_cast<int>(i) + 1);
  ASSERT_EQ(sets.size(), privileged ? 2u : 1u);

  const std::errc errors[] = {std::errc::no_space_on_device, std::errc::operation_not_permitted,
                              std::errc::permission_denied, std::errc::not_supported};
  std::vector<std::string> failed_on_a_full_disk;
  for (const int call : sets) {
    for (const std::errc error : errors) {
      const std::error_code code = std::make_error_code(error);
      SCOPED_TRACE("call " + std::to_string(call) + ", " + code.message());
      ASSERT_TRUE(lay());
      qv::testing::FaultyFileSystem faulty(call, code);
      const auto failure = Convert(file, faulty);
      if (!failure) {
        // Only the privileged attribute, refused, is left out.
        EXPECT_NE(error, std::errc::no_space_on_device) << "a failed call was passed over";
        EXPECT_EQ(ReadFile(file), kFlat);
        EXPECT_EQ(Attribute(file, "user.origin"), "web") << "a user attribute was dropped";
        EXPECT_EQ(Attribute(file, "trusted.mark"), "(none)");
        continue;
      }
      const std::string& attribute = failure->details().attribute;
      if (error == std::errc::no_space_on_device) failed_on_a_full_disk.push_back(attribute);
      EXPECT_TRUE(attribute == "user.origin" || error == std::errc::no_space_on_device)
          << failure->what();
      EXPECT_EQ(failure->reason(), FailureReason::kCopyAttributes);
      EXPECT_EQ(failure->details().code, code);
      EXPECT_EQ(std::string(failure->what()),
                "не удалось преобразовать \"" + file.string() +
                    "\": не удалось перенести расширенный атрибут \"" + attribute +
                    "\" на временный файл \"" + tmp.string() + "\": " + SystemReasonText(code) +
                    "; файл не изменён");
      EXPECT_EQ(ReadFile(file), kText);
      EXPECT_EQ(Attribute(file, "user.origin"), "web");
      EXPECT_FALSE(Exists(tmp));
      EXPECT_FALSE(Exists(bak));
    }
  }
  std::sort(failed_on_a_full_disk.begin(), failed_on_a_full_disk.end());
  const std::vector<std::string> all = privileged
                                           ? std::vector<std::string>{"trusted.mark", "user.origin"}
                                           : std::vector<std::string>{"user.origin"};
  EXPECT_EQ(failed_on_a_full_disk, all);
}

TEST_F(Replace, KeepsPermissionBits) {
  const fs::path file = dir_ / "site.css";
  WriteFile(file, kText);
  ::chmod(file.c_str(), 0640);
  ASSERT_FALSE(Convert(file));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Converted by root, another user's file goes back to its owner and group, with its set-ID
// bits, which giving the file away would clear if the bits were set first.
TEST_F(Replace, KeepsTheOwnerAndGroupOfAFileRootConverts) {
  const fs::path file = dir_ / "site.css";
  WriteFile(file, kText);
  if (::chown(file.c_str(), 12345, 23456) != 0)
    GTEST_SKIP() << "this user cannot give a file away, so neither can the program";
  ASSERT_EQ(::chmod(file.c_str(), 06750), 0);
  ASSERT_FALSE(Convert(file));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  EXPECT_EQ(st.st_mode & 07777, 06750u);
  EXPECT_EQ(ReadFile(file), kFlat);
}

// A link standing at the temporary name is removed, never written through.
TEST_F(Replace, LinkAtTemporaryNameIsNotFollowed) {
  const fs::path file = dir_ / "a.js";
  const fs::path victim = dir_ / "victim";
  WriteFile(file, kText);
  WriteFile(victim, "precious");
  fs::create_symlink(victim, dir_ / "a.js.tmp");
  ASSERT_FALSE(Convert(file));
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(ReadFile(file), kFlat);
}

TEST_F(Replace, PipeIsRefusedWithoutHanging) {
  const fs::path pipe = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto failure = Convert(pipe);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kNotRegularFile);
  EXPECT_FALSE(Exists(dir_ / "pipe.tmp"));
}

// A name whose temporary name is one character too long for the file system.
TEST_F(Replace, TemporaryNameTooLong) {
  const long max = ::pathconf(dir_.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(max, 4);
  const fs::path file = dir_ / std::string(static_cast<std::size_t>(max) - 3, 'n');
  WriteFile(file, kText);
  auto failure = Convert(file);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason(), FailureReason::kWriteTemporary);
  EXPECT_EQ(failure->details().code, std::errc::filename_too_long);
  EXPECT_EQ(ReadFile(file), kText);
  EXPECT_NE(std::string(failure->what()).find("слишком длинное имя"), std::string::npos);
}

}  // namespace
}  // namespace qv
