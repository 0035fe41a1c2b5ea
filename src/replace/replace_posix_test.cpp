// IzmenIma on what only POSIX systems have: permission bits and owners, extended
// attributes, symbolic links, pipes and the file system's limit on a name's length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/other_user_posix.h"
#include "testing/replace_fixture.h"

namespace qv {
namespace {

using qv::testkit::CanRead;
using qv::testkit::Exists;
using qv::testkit::OtherUser;
using qv::testkit::ReadFile;
using qv::testkit::WriteFile;
namespace fs = std::filesystem;

// Returns the names in `dir`, with the type and owner of what stands there.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat st;
    ::lstat(entry.path().c_str(), &st);
    names.push_back(entry.path().filename().string() + " " + std::to_string(st.st_mode) + " " +
                    std::to_string(st.st_uid));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One entry of a POSIX access list.
struct AclEntry {
  std::uint16_t tag;   // 1 the owner, 2 a named user, 4 the group, 0x10 the mask, 0x20 others
  std::uint16_t perm;  // 4 read, 2 write, 1 execute
  std::uint32_t id = static_cast<std::uint32_t>(-1);  // the named user's
};

// Returns an access list as the kernel takes it in system.posix_acl_access and
// system.posix_acl_default (version 2, then the entries by tag and id; little-endian).
std::string AclValue(std::initializer_list<AclEntry> entries) {
  std::string value;
  auto put = [&value](auto number) {
    value.append(reinterpret_cast<const char*>(&number), sizeof number);
  };
  put(std::uint32_t{2});
  for (const AclEntry& e : entries) {
    put(e.tag);
    put(e.perm);
    put(e.id);
  }
  return value;
}

// Returns whether `file` has an access list of its own.
bool HasAccessList(const fs::path& file) {
  return ::getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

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
  qv::testkit::FaultyFileSystem counting;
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
      qv::testkit::FaultyFileSystem faulty(call, code);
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

// Another program writes the file while it is converted: between two reads, or after the
// last read (while the temporary file is flushed, before the renames: the appended part
// would land in the backup alone and the converted file would hold a prefix). Each is refused; the
// file keeps what the other program made of it, the old backup stays and no temporary file is left.
TEST_F(Replace, FileChangedWhileConvertedIsRefused) {
  const fs::path file = dir_ / "site.css", tmp = dir_ / "site.css.tmp", bak = dir_ / "site.css.bak";
  std::string text;
  while (text.size() < 300 * 1024) text += "\tp {  margin: 0; }\r\n";
  auto lay = [&] {
    for (const fs::path& name : {file, tmp, bak}) fs::remove(name);
    WriteFile(file, text);
    WriteFile(bak, "old backup");
  };
  lay();
  qv::testkit::FaultyFileSystem counting;
  ASSERT_FALSE(Convert(file, counting));
  const std::vector<std::string> calls = counting.calls();
  const auto second_read =
      std::find(std::find(calls.begin(), calls.end(), "read") + 1, calls.end(), "read");
  // The temporary file's flush: after the file's last read and the look that follows it.
  const auto flush = std::find(calls.begin(), calls.end(), "fsync");
  ASSERT_NE(second_read, calls.end());
  ASSERT_NE(flush, calls.end());
  const int between_reads = static_cast<int>(second_read - calls.begin()) + 1;
  const int before_renames = static_cast<int>(flush - calls.begin()) + 1;
  ASSERT_GT(before_renames, between_reads);

  auto append = [&] { std::ofstream(file, std::ios::binary | std::ios::app) << "appended"; };
  auto cut = [&] { ASSERT_EQ(::truncate(file.c_str(), 1000), 0); };
  auto rewrite_in_place = [&] {  // the same size, a later time of change
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out << "P";
    out.close();
    const struct timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  const struct {
    const char* what;
    int call;
    std::function<void()> change;
  } cases[] = {
      {"grown between reads", between_reads, append},
      {"truncated between reads", between_reads, cut},
      {"rewritten in place between reads", between_reads, rewrite_in_place},
      {"grown after the last read", before_renames, append},
      {"truncated after the last read", before_renames, cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lay();
    std::string changed;
    qv::testkit::FaultyFileSystem faulty;
    faulty.Before(c.call, [&] {
      c.change();
      changed = ReadFile(file);
    });
    const auto failure = Convert(file, faulty);
    if (!failure) {
      ADD_FAILURE() << "a file changed while read was converted";
      continue;
    }
    EXPECT_EQ(failure->reason(), FailureReason::kChangedWhileRead);
    EXPECT_EQ(std::string(failure->what()),
              "не удалось преобразовать \"" + file.string() +
                  "\": файл изменился во время преобразования; файл не изменён");
    ASSERT_NE(changed, text);
    EXPECT_EQ(ReadFile(file), changed);
    EXPECT_EQ(ReadFile(bak), "old backup");
    EXPECT_FALSE(Exists(tmp));
  }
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

// A link at the file's name is followed only when it crosses no owner: when it belongs to
// the user converting or to the owner of the file it leads to. Root converting a link that
// another user planted in their own folder, to a file that only a root-only folder
// protects, would otherwise copy that file into the planter's folder; it is refused,
// and nothing in either folder changes.
TEST_F(Replace, LinkIsFollowedOnlyWhereItCrossesNoOwner) {
  const std::optional<OtherUser> nobody = qv::testkit::Nobody();
  if (!nobody) GTEST_SKIP() << "needs root, to give links and files to the user nobody";
  const fs::path planter = dir_ / "planter", guarded = dir_ / "guarded";
  const struct {
    const char* what;
    uid_t link_owner;
    uid_t target_owner;
    bool converted;
  } cases[] = {
      {"another user's link to this user's file", nobody->uid, 0, false},
      {"another user's link to that user's own file", nobody->uid, nobody->uid, true},
      {"this user's link to another user's file", 0, nobody->uid, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(planter);
    fs::remove_all(guarded);
    fs::create_directory(planter);
    fs::create_directory(guarded);
    ASSERT_EQ(::chown(planter.c_str(), nobody->uid, nobody->gid), 0);
    ASSERT_EQ(::chmod(guarded.c_str(), 0700), 0);
    WriteFile(guarded / "secret.css", kText);
    ASSERT_EQ(::chown((guarded / "secret.css").c_str(), c.target_owner, 0), 0);
    const fs::path link = planter / "site.css";
    fs::create_symlink(guarded / "secret.css", link);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, nobody->gid), 0);
    const std::vector<std::string> planter_before = Listing(planter);
    const std::vector<std::string> guarded_before = Listing(guarded);

    const auto failure = Convert(link);
    EXPECT_EQ(ReadFile(guarded / "secret.css"), kText) << "the link's target was written";
    EXPECT_EQ(Listing(guarded), guarded_before);
    if (c.converted) {
      EXPECT_FALSE(failure) << failure->what();
      EXPECT_EQ(ReadFile(link), kFlat);
      EXPECT_TRUE(fs::is_symlink(planter / "site.css.bak"));
      continue;
    }
    ASSERT_TRUE(failure) << "another user's link was followed";
    EXPECT_EQ(failure->reason(), FailureReason::kForeignLink);
    EXPECT_EQ(std::string(failure->what()),
              "не удалось преобразовать \"" + link.string() +
                  "\": это символическая ссылка, которая принадлежит не вам и не владельцу "
                  "файла, на который она указывает; по такой ссылке программа не переходит; "
                  "файл не изменён");
    EXPECT_EQ(Listing(planter), planter_before) << "something changed in the planter's folder";
  }
}

// The temporary file is never readable by a user whom the file's access list shuts out,
// at any moment of the conversion: before each call from its creation on, that user tries
// to open it. (Given the permission bits before the access list, it would be readable
// under "others may read" alone until the list arrived.)
TEST_F(Replace, TemporaryFileIsNeverOpenToWhomTheAccessListShutsOut) {
  const std::optional<OtherUser> nobody = qv::testkit::Nobody();
  if (!nobody) GTEST_SKIP() << "needs root, to try the file as the user nobody";
  const fs::path file = dir_ / "site.css", tmp = dir_ / "site.css.tmp";
  const OtherUser other{12345, 23456};  // no entry of its own: "others may read" is its part
  WriteFile(file, kText);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string acl = AclValue({{1, 6}, {2, 0, nobody->uid}, {4, 4}, {0x10, 4}, {0x20, 4}});
  if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
  ASSERT_FALSE(CanRead(*nobody, file));
  ASSERT_TRUE(CanRead(other, file));

  qv::testkit::FaultyFileSystem counting;
  ASSERT_FALSE(Convert(file, counting));
  const std::vector<std::string> calls = counting.calls();
  const auto create = std::find(calls.begin(), calls.end(), "create") - calls.begin();
  WriteFile(file, kText);
  ASSERT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  fs::remove(dir_ / "site.css.bak");

  qv::testkit::FaultyFileSystem watched;
  std::vector<std::string> readable_before;
  for (std::size_t n = static_cast<std::size_t>(create) + 2; n <= calls.size(); ++n)
    watched.Before(static_cast<int>(n), [&, n] {
      if (Exists(tmp) && CanRead(*nobody, tmp)) readable_before.push_back(calls[n - 1]);
    });
  ASSERT_FALSE(Convert(file, watched));
  EXPECT_TRUE(readable_before.empty()) << "readable before " << readable_before.size()
                                       << " calls, the first " << readable_before.front();
  EXPECT_EQ(ReadFile(file), kFlat);
  EXPECT_FALSE(CanRead(*nobody, file));
  EXPECT_TRUE(CanRead(other, file));
}

// A folder's default access list lands on every file made in it, the temporary file
// too; a file that had no access list of its own has none after its conversion, and a
// user whom only the folder's default would let in cannot read it.
TEST_F(Replace, FolderDefaultAccessListDoesNotReachTheConvertedFile) {
  const fs::path file = dir_ / "site.css";
  WriteFile(file, kText);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const std::optional<OtherUser> nobody = qv::testkit::Nobody();
  const std::uint32_t named = nobody ? nobody->uid : 12345;
  const std::string acl = AclValue({{1, 7}, {2, 4, named}, {4, 5}, {0x10, 5}, {0x20, 5}});
  if (::setxattr(dir_.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
  WriteFile(dir_ / "made-here", "");
  ASSERT_TRUE(HasAccessList(dir_ / "made-here")) << "the folder's default does not apply";
  ASSERT_FALSE(HasAccessList(file));

  ASSERT_FALSE(Convert(file));
  EXPECT_EQ(ReadFile(file), kFlat);
  EXPECT_FALSE(HasAccessList(file)) << "the folder's default access list was kept";
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (nobody) {
    EXPECT_FALSE(CanRead(*nobody, file));
  }
}

// A member of a file's group converts a file of another owner, in a folder the group
// may write: the file becomes the member's (only root may give it away), but it keeps
// its group and bits, so that the others of the group keep their access.
TEST_F(Replace, GroupMemberKeepsTheFilesGroup) {
  const std::optional<OtherUser> nobody = qv::testkit::Nobody();
  if (!nobody) GTEST_SKIP() << "needs root, to convert as the user nobody";
  const gid_t shared = 54321;  // a group nobody is a member of here, and not by default
  ASSERT_NE(nobody->gid, shared);
  const fs::path folder = dir_ / "shared", file = folder / "site.css";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 0, shared), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0775),
            0);  // not set-group-ID: new files take the maker's group
  WriteFile(file, kText);
  ASSERT_EQ(::chown(file.c_str(), 0, shared), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);

  const int status = qv::testkit::RunAs(*nobody, {shared}, [&] {
    FileNames names{file, {}, {}};
    try {
      IzmenIma(names, {encoding_, SystemFileSystem()});
    } catch (const ConversionError&) {
      return 1;
    }
    return 0;
  });
  ASSERT_EQ(status, 0) << "the group member's conversion failed";
  EXPECT_EQ(ReadFile(file), kFlat);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->uid);
  EXPECT_EQ(st.st_gid, shared) << "the file lost its group";
  EXPECT_EQ(st.st_mode & 07777, 0664u);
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
