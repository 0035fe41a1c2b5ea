// IzmenIma on what only POSIX systems have: permission bits and owners, symbolic links, pipes and
// the file system's limit on a name's length.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "convert/replace_test.h"

namespace qv {
namespace {

using qv::testing::Exists;
using qv::testing::ReadFile;
using qv::testing::WriteFile;
namespace fs = std::filesystem;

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
