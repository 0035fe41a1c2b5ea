// The real program under strace: each system call it makes on the user's file, its
// temporary file or its backup fails in turn with each error a disk really gives, or is
// the point where the program is killed. The content must survive whole every time.
//
// Only calls that name one of the three files or their folder, or work on a descriptor
// open on one of them, are counted and injected (strace -P): the loader's and the
// locale's start-up calls are no conversion step, and their number differs between
// builds (a sanitized one makes many more), while the calls on the three names are the
// same in every build. The program opens the folder once and names the files relative to
// it, so those calls are traced through the folder's descriptor.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "encoding/iconv_text_posix.h"
#include "flatten/flatten.h"
#include "replace/conversion_error.h"
#include "testing/replacement_state.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testkit::Contents;
using qv::testkit::ProgramRun;
using qv::testkit::ReadFile;
using qv::testkit::Step;
using qv::testkit::TempDir;
namespace fs = std::filesystem;

const char kStrace[] = "/usr/bin/strace";

// One system call of a successful conversion, on one of the three names.
struct SystemCall {
  std::string name;  // as strace names it: "openat", "read", "rename", ...
  int ordinal;       // counts the calls of this name, from 1, as strace's when= does
  Step step;         // the step of the replacement it belongs to
  std::string line;  // the line strace logged, for messages
};

// Environment of every run: a UTF-8 locale, and no leak check in a sanitized build
// (LeakSanitizer cannot work under ptrace).
const std::vector<std::string> kEnvironment = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin",
                                               "ASAN_OPTIONS=detect_leaks=0"};

class SystemCallFaults : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (::access(kStrace, X_OK) != 0) {
      if (std::getenv("CI")) FAIL() << kStrace << " is missing (tools/install-deps.sh)";
      GTEST_SKIP() << kStrace << " is missing";
    }
  }

  // Puts the file, and the old backup when the test has one, back as they were.
  void Lay() { qv::testkit::LayOut(names_, contents_); }

  // Runs the program on the file under strace with `options` (inject=..., -o LOG).
  ProgramRun RunTraced(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-f", "-qq"};
    for (const fs::path& name : {names_.FILE1, names_.FILE2, names_.FILE3, dir_.path()}) {
      args.push_back("-P");
      args.push_back(name.string());
    }
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--", QUORVAST_EXE, names_.FILE1.string()});
    return qv::testkit::RunProgram(kStrace, args, dir_.path(), kEnvironment);
  }

  // Runs the program on the file as a user would.
  ProgramRun RunAsUser() {
    return qv::testkit::RunProgram(QUORVAST_EXE, {names_.FILE1.string()}, dir_.path(),
                                   kEnvironment);
  }

  // Converts the file once under strace and returns the calls it made on the three names.
  std::vector<SystemCall> CallsOfAConversion() {
    Lay();
    const fs::path log = dir_.path().parent_path() / (dir_.path().filename().string() + ".log");
    const ProgramRun run = RunTraced({"-o", log.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    contents_.flat = ReadFile(names_.FILE1);
    EXPECT_TRUE(contents_.flat == FlattenText(contents_.text, TextEncoding::Utf8()));
    std::ifstream in(log);
    std::vector<SystemCall> calls;
    std::map<std::string, int> counts;
    int renames = 0;
    bool backup_looked_at = false;
    for (std::string line; std::getline(in, line);) {
      // "PID  name(arguments) = result"
      const std::size_t start = line.find_first_not_of("0123456789 ");
      const std::size_t paren = line.find('(', start);
      if (start == std::string::npos || paren == std::string::npos) continue;
      SystemCall call{line.substr(start, paren - start), 0, Step::kConvert, line};
      call.ordinal = ++counts[call.name];
      const bool rename =
          call.name == "rename" || call.name == "renameat" || call.name == "renameat2";
      if (rename) ++renames;
      if (line.find("\"" + names_.FILE3.filename().string() + "\"") != std::string::npos)
        backup_looked_at = true;
      if (renames == 2 && !rename) {
        call.step = Step::kAfterRenames;  // letting the file (now the backup) go
      } else if (renames == 2) {
        call.step = Step::kRenameToFile;
      } else if (renames == 1) {
        call.step = Step::kRenameToBackup;
      } else if (backup_looked_at) {
        call.step = Step::kRemoveBackup;
      }
      calls.push_back(call);
    }
    fs::remove(log);
    return calls;
  }

  TempDir dir_;
  const FileNames names_{dir_ / "site.css", dir_ / "site.css.tmp", dir_ / "site.css.bak"};
  Contents contents_{qv::testkit::SeveralChunksText(),
                     {},
                     GetParam() ? std::optional<std::string>("an old backup") : std::nullopt};
};

// Returns the names of `calls`, each once.
std::set<std::string> NamesOf(const std::vector<SystemCall>& calls) {
  std::set<std::string> names;
  for (const SystemCall& call : calls) names.insert(call.name);
  return names;
}

// Returns what to tell a reader about one call.
std::string Describe(const SystemCall& call) {
  return call.name + " #" + std::to_string(call.ordinal) + ": " + call.line;
}

// The calls a conversion makes, whatever the C library: opening, locking, reading,
// writing, flushing and closing both files, the permission and attribute copy, the
// backup's removal, the renames.
TEST_P(SystemCallFaults, AConversionMakesTheCallsExpected) {
  const std::vector<SystemCall> calls = CallsOfAConversion();
  const std::set<std::string> names = NamesOf(calls);
  for (const char* name : {"flock", "read", "write", "ftruncate", "fchmod", "flistxattr", "fsync",
                           "close", "unlinkat"})
    EXPECT_TRUE(names.count(name)) << name << " is missing";
  EXPECT_TRUE(names.count("openat") || names.count("open"));
  EXPECT_TRUE(names.count("rename") || names.count("renameat") || names.count("renameat2"));
  int reads = 0;
  for (const SystemCall& call : calls) reads += call.name == "read";
  EXPECT_GE(reads, 4) << "the file should take several reads";
}

// Each call fails in turn with each error: the program fails, says so in one Russian line
// naming the file and the system's reason, and leaves what its step leaves.
TEST_P(SystemCallFaults, EveryCallFailsInTurnWithEachError) {
  const std::vector<SystemCall> calls = CallsOfAConversion();
  ASSERT_GE(calls.size(), 15u);
  const struct {
    const char* strace_name;
    std::errc error;
  } errors[] = {
      {"ENOSPC", std::errc::no_space_on_device},
      {"EIO", std::errc::io_error},
      {"EACCES", std::errc::permission_denied},
      {"ENAMETOOLONG", std::errc::filename_too_long},
  };
  for (const auto& e : errors) {
    for (const SystemCall& call : calls) {
      SCOPED_TRACE(std::string(e.strace_name) + " at " + Describe(call));
      Lay();
      const ProgramRun run = RunTraced({"-e",
                                        "inject=" + call.name + ":error=" + e.strace_name +
                                            ":when=" + std::to_string(call.ordinal),
                                        "-o", "/dev/null"});
      if (call.step == Step::kAfterRenames && call.name == "fsync") {
        // The folder's flush: converted, and said to be maybe not for good.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("quorvast: не удалось сбросить на диск папку \"", 0), 0u)
            << run.err;
        qv::testkit::ExpectConverted(names_, contents_);
        continue;
      }
      if (call.name == "fcntl" || call.step == Step::kAfterRenames) {
        // Clearing O_NONBLOCK, which changes nothing for a regular file, may fail, and so
        // may closing the file read or the folder, after the renames: the conversion still
        // happens in full, so success is the true answer.
        EXPECT_EQ(run.status, 0) << run.err;
        qv::testkit::ExpectConverted(names_, contents_);
        continue;
      }
      EXPECT_EQ(run.status, 1) << "a failed call was reported as success";
      const std::string prefix =
          "quorvast: не удалось преобразовать \"" + names_.FILE1.string() + "\": ";
      EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
      EXPECT_NE(run.err.find(SystemReasonText(std::make_error_code(e.error))), std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
      qv::testkit::ExpectLeftAfter(call.step, names_, contents_, false);
    }
  }
}

// The program is killed at each call, before the call is made: the content survives whole,
// and the next run converts the file, or, when the kill came between the two renames and
// the file's name is free, refuses clearly and leaves the backup alone.
TEST_P(SystemCallFaults, KilledAtEveryCallThenRunAgain) {
  const std::vector<SystemCall> calls = CallsOfAConversion();
  ASSERT_GE(calls.size(), 15u);
  for (const SystemCall& call : calls) {
    SCOPED_TRACE("killed at " + Describe(call));
    Lay();
    const ProgramRun killed = RunTraced(
        {"-e", "inject=" + call.name + ":signal=SIGKILL:when=" + std::to_string(call.ordinal), "-o",
         "/dev/null"});
    ASSERT_EQ(killed.signal, SIGKILL) << "status " << killed.status << ": " << killed.err;
    qv::testkit::ExpectLeftAfter(call.step, names_, contents_, true);

    if (call.step == Step::kAfterRenames) continue;  // converted; a new run converts again
    const ProgramRun again = RunAsUser();
    if (call.step != Step::kRenameToFile) {
      EXPECT_EQ(again.status, 0) << again.err;
      qv::testkit::ExpectConverted(names_, contents_);
      continue;
    }
    EXPECT_EQ(again.status, 1);
    // The content is under the backup name, and the message says so.
    EXPECT_EQ(again.err, "quorvast: не удалось преобразовать \"" + names_.FILE1.string() +
                             "\": нет такого файла; рядом лежит его резервная копия \"" +
                             names_.FILE3.string() + "\"\n");
    qv::testkit::ExpectLeftAfter(Step::kRenameToFile, names_, contents_, false);
  }
}

// Returns whether strace is there to run; fails in CI when it is not.
bool HaveStrace() {
  if (::access(kStrace, X_OK) == 0) return true;
  if (std::getenv("CI")) ADD_FAILURE() << kStrace << " is missing (tools/install-deps.sh)";
  return false;
}

// After the last rename the program flushes the file's folder, which it opened before
// anything else, so that a power cut after status 0 cannot bring the old names back.
TEST(FolderFlush, FolderIsFlushedAfterTheLastRename) {
  if (!HaveStrace()) GTEST_SKIP() << kStrace << " is missing";
  TempDir dir;
  const fs::path file = dir / "site.css", log = dir / "strace.log";
  qv::testkit::WriteFile(file, "a {\n\tb: c;\n}\n");
  const ProgramRun run = qv::testkit::RunProgram(
      kStrace,
      {"-f", "-qq", "-e", "trace=openat,open,rename,renameat,renameat2,fsync,fdatasync", "-o",
       log.string(), "--", QUORVAST_EXE, file.string()},
      dir.path(), kEnvironment);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(file), "a {b: c;}");
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t last_rename = lines.size();
  std::string descriptor;  // the folder's
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (descriptor.empty() && line.find("\"" + dir.path().string() + "\"") != std::string::npos &&
        line.find("O_DIRECTORY") != std::string::npos) {
      const std::size_t eq = line.rfind("= ");
      ASSERT_NE(eq, std::string::npos) << line;
      descriptor = line.substr(eq + 2);
    }
    if (line.find("rename") != std::string::npos &&
        line.find("\"site.css.tmp\"") != std::string::npos)
      last_rename = i;
  }
  ASSERT_FALSE(descriptor.empty()) << "the folder is never opened";
  ASSERT_LT(last_rename, lines.size()) << "no rename of the temporary file";
  ASSERT_NE(lines[last_rename].find("= 0"), std::string::npos) << lines[last_rename];
  // The folder's descriptor flushed after it.
  bool flushed = false;
  for (std::size_t i = last_rename + 1; i < lines.size(); ++i)
    if (lines[i].find("fsync(" + descriptor + ")") != std::string::npos)
      flushed = lines[i].find("= 0") != std::string::npos;
  EXPECT_TRUE(flushed) << "the folder is not flushed after the last rename";
}

// The folder cannot be flushed (the second fsync, after the file's own): the file is
// converted, and the program says the change may not survive a power cut and ends with
// status 1, so that a script does not take it for a lasting one.
TEST(FolderFlush, AFailedFlushIsNoSuccess) {
  if (!HaveStrace()) GTEST_SKIP() << kStrace << " is missing";
  TempDir dir;
  const fs::path file = dir / "site.css";
  const std::string text = "a {\n\tb: c;\n}\n";
  qv::testkit::WriteFile(file, text);
  const ProgramRun run = qv::testkit::RunProgram(
      kStrace,
      {"-f", "-qq", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=2", "-o", "/dev/null",
       "--", QUORVAST_EXE, file.string()},
      dir.path(), kEnvironment);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quorvast: не удалось сбросить на диск папку \"" + dir.path().string() +
                         "\" после преобразования \"" + file.string() +
                         "\": " + SystemReasonText(std::make_error_code(std::errc::io_error)) +
                         "; файл преобразован, но изменение может не пережить отключение "
                         "питания\n");
  EXPECT_EQ(ReadFile(file), "a {b: c;}");
  EXPECT_EQ(ReadFile(dir / "site.css.bak"), text);
  EXPECT_FALSE(qv::testkit::Exists(dir / "site.css.tmp"));
}

// On a file system without extended attributes (listing them gives EOPNOTSUPP) the
// conversion goes on as before; one without flock converts unlocked; one or a kernel
// without renames that never replace (EINVAL, ENOSYS) renames as rename(2) does.
TEST(Unsupported, AttributesLocksAndNoReplaceRenamesAreDoneWithout) {
  if (!HaveStrace()) GTEST_SKIP() << kStrace << " is missing";
  for (const char* inject : {"inject=flistxattr:error=EOPNOTSUPP", "inject=flock:error=ENOLCK",
                             "inject=renameat2:error=EINVAL", "inject=renameat2:error=ENOSYS"}) {
    SCOPED_TRACE(inject);
    TempDir dir;
    const fs::path file = dir / "site.css";
    const std::string text = "a {\n\tb: c;\n}\n";
    qv::testkit::WriteFile(file, text);
    const ProgramRun run =
        qv::testkit::RunProgram(kStrace,
                                {"-f", "-qq", "-e", "trace=flistxattr,flock,renameat2", "-e",
                                 inject, "-o", "/dev/null", "--", QUORVAST_EXE, file.string()},
                                dir.path(), kEnvironment);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(file), "a {b: c;}");
    EXPECT_EQ(ReadFile(dir / "site.css.bak"), text);
  }
}

// Runs the program on `file` under strace with `inject` (on fchmod or fchown alone).
ProgramRun RunInjected(const fs::path& file, const std::string& inject) {
  return qv::testkit::RunProgram(kStrace,
                                 {"-f", "-qq", "-e", "trace=fchmod,fchown", "-e", inject, "-o",
                                  "/dev/null", "--", QUORVAST_EXE, file.string()},
                                 file.parent_path(), kEnvironment);
}

// The answers of fchmod and fchown and what the program makes of them: a file system
// that has no permission bits or no owners at all (some FUSE ones answer ENOSYS or
// EOPNOTSUPP) converts without them, as one without extended attributes does; a refusal
// to change the bits is a failure, and so is an input/output error, while fchown's
// refusals (EPERM, or EINVAL for an id this system cannot give) leave the file the
// user's. fchown is only called
// for a file that is not the user's own, so its rows need root, to give the file away.
TEST(Unsupported, PermissionBitsAndOwnersWhereTheFileSystemHasNone) {
  if (!HaveStrace()) GTEST_SKIP() << kStrace << " is missing";
  const bool root = ::geteuid() == 0;
  const struct {
    const char* inject;
    bool converted;
  } cases[] = {
      {"inject=fchmod:error=ENOSYS", true}, {"inject=fchmod:error=EOPNOTSUPP", true},
      {"inject=fchmod:error=EPERM", false}, {"inject=fchmod:error=EACCES", false},
      {"inject=fchown:error=ENOSYS", true}, {"inject=fchown:error=EOPNOTSUPP", true},
      {"inject=fchown:error=EPERM", true},  {"inject=fchown:error=EINVAL", true},
      {"inject=fchown:error=EIO", false},
  };
  int skipped = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inject);
    const bool owners = std::string(c.inject).find("fchown") != std::string::npos;
    if (owners && !root) {
      ++skipped;
      continue;
    }
    TempDir dir;
    const fs::path file = dir / "site.css";
    const std::string text = "a {\n\tb: c;\n}\n";
    qv::testkit::WriteFile(file, text);
    if (owners) {
      ASSERT_EQ(::chown(file.c_str(), 12345, 23456), 0);
    }
    const ProgramRun run = RunInjected(file, c.inject);
    if (c.converted) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(ReadFile(file), "a {b: c;}");
      EXPECT_EQ(ReadFile(dir / "site.css.bak"), text);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err.rfind("quorvast: не удалось преобразовать \"" + file.string() +
                                  "\": не удалось записать временный файл",
                              0),
                0u)
          << run.err;
      EXPECT_EQ(ReadFile(file), text);
      EXPECT_FALSE(qv::testkit::Exists(dir / "site.css.tmp"));
      EXPECT_FALSE(qv::testkit::Exists(dir / "site.css.bak"));
    }
  }
  if (skipped > 0) GTEST_SKIP() << skipped << " fchown rows need root, to give the file away";
}

// The program opens the file's folder once, first, and takes every later step in it: each
// call that names one of the three files names it relative to the folder's descriptor,
// never by a path that could be resolved again; the folder's flush comes last.
TEST(FolderSteps, EveryStepIsTakenInTheFolderOpenedFirst) {
  if (!HaveStrace()) GTEST_SKIP() << kStrace << " is missing";
  TempDir dir;
  const fs::path file = dir / "site.css", log = dir.path().string() + ".log";
  qv::testkit::WriteFile(file, "a {\n\tb: c;\n}\n");
  qv::testkit::WriteFile(dir / "site.css.tmp", "stale");
  qv::testkit::WriteFile(dir / "site.css.bak", "old backup");
  std::vector<std::string> args = {"-f", "-qq", "-o", log.string()};
  for (const char* name : {"site.css", "site.css.tmp", "site.css.bak", ""})
    args.insert(args.end(), {"-P", (dir.path() / name).string()});
  args.insert(args.end(), {"--", QUORVAST_EXE, file.string()});
  const ProgramRun run = qv::testkit::RunProgram(kStrace, args, dir.path(), kEnvironment);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.substr(line.find_first_not_of("0123456789 ")));
  fs::remove(log);
  ASSERT_FALSE(lines.empty());
  // openat(AT_FDCWD, "/tmp/...", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 3
  const std::string& first = lines.front();
  ASSERT_EQ(first.rfind("openat(AT_FDCWD, \"" + dir.path().string() + "\",", 0), 0u) << first;
  ASSERT_NE(first.find("O_DIRECTORY"), std::string::npos) << first;
  const std::string folder = first.substr(first.rfind("= ") + 2);
  const std::set<std::string> relative = {"openat",   "newfstatat", "fstatat64", "statx",
                                          "unlinkat", "renameat",   "renameat2"};
  std::set<std::string> made;
  std::size_t last_rename = 0, flush = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    const std::string name = line.substr(0, line.find('('));
    const std::string rest = line.substr(name.size() + 1);
    EXPECT_EQ(line.find(dir.path().string()), std::string::npos) << "a path resolved again";
    EXPECT_NE(rest.rfind("\"", 0), 0u) << "a call by path";
    const bool own_descriptor = rest.find(", \"\"") == rest.find(',');  // fstat as fstatat
    if (relative.count(name) && !own_descriptor) {
      EXPECT_EQ(rest.rfind(folder + ", \"", 0), 0u) << "not in the folder opened";
      made.insert(name);
    }
    if (name.starts_with("rename")) last_rename = i;
    if (line.rfind("fsync(" + folder + ")", 0) == 0) flush = i;
  }
  EXPECT_TRUE(made.count("openat") && made.count("unlinkat")) << "the steps were not traced";
  EXPECT_GT(last_rename, 0u);
  EXPECT_GT(flush, last_rename) << "the folder is not flushed after the renames";
  EXPECT_EQ(ReadFile(file), "a {b: c;}");
}

// The folder is swapped while the program waits (strace holds the temporary file's flush
// back): it is renamed away and a link to another folder, which holds a file and a backup
// of the same names, takes its name. The conversion ends in the folder it began in, and
// the other folder's file and backup are untouched; resolving the names again would have
// removed that backup and moved that file.
TEST(FolderSteps, AFolderSwappedDuringTheRunRedirectsNoStep) {
  if (!HaveStrace()) GTEST_SKIP() << kStrace << " is missing";
  TempDir dir;
  const fs::path site = dir / "site", moved = dir / "site-moved", other = dir / "other";
  fs::create_directory(site);
  fs::create_directory(other);
  const std::string text = "a {\n\tb: c;\n}\n";
  qv::testkit::WriteFile(site / "site.css", text);
  qv::testkit::WriteFile(other / "site.css", "the other folder's file");
  qv::testkit::WriteFile(other / "site.css.bak", "the other folder's backup");
  std::atomic<bool> done = false;
  ProgramRun run;
  std::thread program([&] {
    run = qv::testkit::RunProgram(
        kStrace,
        {"-f", "-qq", "-e", "trace=fsync", "-e", "inject=fsync:delay_enter=3000000:when=1", "-o",
         "/dev/null", "--", QUORVAST_EXE, (site / "site.css").string()},
        dir.path(), kEnvironment);
    done = true;
  });
  bool swapped = false, in_time = false;
  while (!done && !swapped) {
    if (qv::testkit::Exists(site / "site.css.tmp") &&
        fs::file_size(site / "site.css.tmp") == std::string("a {b: c;}").size()) {
      fs::rename(site, moved);
      fs::create_directory_symlink("other", site);
      swapped = true;
      // Still before the renames: the swap came while the program waited.
      in_time = !done && qv::testkit::Exists(moved / "site.css.tmp") &&
                !qv::testkit::Exists(moved / "site.css.bak");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  program.join();
  ASSERT_TRUE(swapped) << "the temporary file never stood complete: " << run.err;
  ASSERT_TRUE(in_time) << "the swap came after the program went on";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(other / "site.css"), "the other folder's file");
  EXPECT_EQ(ReadFile(other / "site.css.bak"), "the other folder's backup");
  EXPECT_FALSE(qv::testkit::Exists(other / "site.css.tmp"));
  EXPECT_EQ(ReadFile(moved / "site.css"), "a {b: c;}");
  EXPECT_EQ(ReadFile(moved / "site.css.bak"), text);
  EXPECT_FALSE(qv::testkit::Exists(moved / "site.css.tmp"));
}

// A file another program makes under the file's own name while the program waits
// between its two renames (strace holds the second rename back) survives: the second
// rename refuses to replace it, and the program says where the content and the
// converted text are.
TEST(NoReplace, NameMadeBetweenTheRenamesSurvives) {
  if (!HaveStrace()) GTEST_SKIP() << kStrace << " is missing";
  TempDir dir;
  const FileNames names{dir / "site.css", dir / "site.css.tmp", dir / "site.css.bak"};
  const std::string text = "a {\n\tb: c;\n}\n";
  qv::testkit::WriteFile(names.FILE1, text);
  std::atomic<bool> done = false;
  ProgramRun run;
  // The second rename of any kind waits 3 s, ample time to see the name free.
  std::thread program([&] {
    run = qv::testkit::RunProgram(
        kStrace,
        {"-f", "-qq", "-P", names.FILE1.string(), "-P", names.FILE2.string(), "-P",
         names.FILE3.string(), "-P", dir.path().string(), "-e", "trace=rename,renameat,renameat2",
         "-e", "inject=rename,renameat,renameat2:delay_enter=3000000:when=2", "-o", "/dev/null",
         "--", QUORVAST_EXE, names.FILE1.string()},
        dir.path(), kEnvironment);
    done = true;
  });
  bool made = false;
  while (!done && !made) {
    if (!qv::testkit::Exists(names.FILE1) && qv::testkit::Exists(names.FILE3)) {
      qv::testkit::WriteFile(names.FILE1, "another program's");
      made = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  program.join();
  ASSERT_TRUE(made) << "the program never stood between its renames: " << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.err.rfind("quorvast: не удалось преобразовать \"" + names.FILE1.string() + "\": ", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find("прежнее содержимое файла сохранено в \"" + names.FILE3.string() +
                         "\", преобразованное — в \"" + names.FILE2.string() + "\""),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(names.FILE1), "another program's");
  EXPECT_EQ(ReadFile(names.FILE3), text);
  EXPECT_EQ(ReadFile(names.FILE2), "a {b: c;}");
}

// Returns whether the system has the locale `name`; fails in CI when it does not.
bool HaveLocale(const std::string& name) {
  const std::string old = std::setlocale(LC_ALL, nullptr);
  const bool have = std::setlocale(LC_ALL, name.c_str()) != nullptr;
  std::setlocale(LC_ALL, old.c_str());
  if (!have && std::getenv("CI")) ADD_FAILURE() << "locale " << name << " is missing";
  return have;
}

// An error the program has no words of its own for is named by the C library, in the
// locale's language and character set: the line reads the same under every character set
// of one language as under its UTF-8 locale, in the words of that language.
TEST(SystemText, UnusualErrorReadsTheSameInEveryCharacterSet) {
  if (!HaveStrace()) GTEST_SKIP() << kStrace << " is missing";
  const struct Case {
    const char* locale;
    const char* charset;    // the locale's, as iconv names it
    const char* reference;  // the UTF-8 locale of the same language
  } cases[] = {
      {"ru_RU.UTF-8", "UTF-8", "ru_RU.UTF-8"},    {"ru_RU.CP1251", "CP1251", "ru_RU.UTF-8"},
      {"ru_RU.KOI8-R", "KOI8-R", "ru_RU.UTF-8"},  {"ru_RU.ISO-8859-5", "ISO-8859-5", "ru_RU.UTF-8"},
      {"ja_JP.SJIS", "SHIFT_JIS", "ja_JP.UTF-8"},
  };
  TempDir dir;
  const fs::path file = dir / "site.css";
  qv::testkit::WriteFile(file, "a {\n\tb: c;\n}\n");
  // Opening the file's folder fails with EREMOTEIO, which no conversion meets on its own.
  auto run_under = [&](const std::string& locale) {
    return qv::testkit::RunProgram(
        kStrace,
        {"-f", "-qq", "-P", file.string(), "-P", dir.path().string(), "-e", "trace=openat", "-e",
         "inject=openat:error=EREMOTEIO", "-o", "/dev/null", "--", QUORVAST_EXE, file.string()},
        dir.path(), {"LC_ALL=" + locale, "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"});
  };
  const std::string head = "quorvast: не удалось преобразовать \"" + file.string() +
                           "\": не удалось открыть файл: системная ошибка 121 (";
  std::map<std::string, std::string> expected;  // by reference locale
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    if (!HaveLocale(c.locale) || !HaveLocale(c.reference)) continue;
    if (!expected.contains(c.reference)) {
      const ProgramRun run = run_under(c.reference);
      ASSERT_EQ(run.err.rfind(head, 0), 0u) << run.err;
      const std::string system_text = run.err.substr(head.size());
      // In the language's own words (the C library's catalogue), not in English.
      EXPECT_NE(system_text, "Remote I/O error)\n");
      EXPECT_EQ(system_text.find('?'), std::string::npos) << system_text;
      EXPECT_EQ(system_text.find("\xEF\xBF\xBD"), std::string::npos) << system_text;
      EXPECT_NE(system_text.find_first_of("\xD0\xE3"), std::string::npos)  // Cyrillic, kana
          << system_text;
      expected[c.reference] = run.err;
    }
    const ProgramRun run = run_under(c.locale);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ConvertCharset(run.err, c.charset, "UTF-8", "\xEF\xBF\xBD"), expected[c.reference]);
    EXPECT_EQ(ReadFile(file), "a {\n\tb: c;\n}\n");
  }
}

INSTANTIATE_TEST_SUITE_P(OldBackup, SystemCallFaults, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

}  // namespace
}  // namespace qv
