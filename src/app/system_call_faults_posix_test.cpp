// The real program under strace: each system call it makes on the user's file, its
// temporary file or its backup fails in turn with each error a disk really gives, or is
// the point where the program is killed. The content must survive whole every time.
//
// Only calls that name one of the three files or work on a descriptor open on one of
// them are counted and injected (strace -P): the loader's and the locale's start-up
// calls are no conversion step, and their number differs between builds (a sanitized
// one makes many more), while the calls on the three names are the same in every build.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert/conversion_error.h"
#include "convert/flatten.h"
#include "testing/replacement_state.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testing::Contents;
using qv::testing::ProgramRun;
using qv::testing::ReadFile;
using qv::testing::Step;
using qv::testing::TempDir;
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
  void Lay() { qv::testing::LayOut(names_, contents_); }

  // Runs the program on the file under strace with `options` (inject=..., -o LOG).
  ProgramRun RunTraced(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-f", "-qq"};
    for (const fs::path& name : {names_.FILE1, names_.FILE2, names_.FILE3}) {
      args.push_back("-P");
      args.push_back(name.string());
    }
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--", QUORVAST_EXE, names_.FILE1.string()});
    return qv::testing::RunProgram(kStrace, args, dir_.path(), kEnvironment);
  }

  // Runs the program on the file as a user would.
  ProgramRun RunAsUser() {
    return qv::testing::RunProgram(QUORVAST_EXE, {names_.FILE1.string()}, dir_.path(),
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
      if (call.name == "rename" || call.name == "renameat" || call.name == "renameat2") ++renames;
      if (line.find("\"" + names_.FILE3.string() + "\"") != std::string::npos)
        backup_looked_at = true;
      if (renames == 2) {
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
  Contents contents_{qv::testing::SeveralChunksText(),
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

// The calls a conversion makes, whatever the C library: opening, reading, writing,
// flushing and closing both files, the permission copy, the backup's removal, the renames.
TEST_P(SystemCallFaults, AConversionMakesTheCallsExpected) {
  const std::vector<SystemCall> calls = CallsOfAConversion();
  const std::set<std::string> names = NamesOf(calls);
  for (const char* name : {"read", "write", "ftruncate", "fchmod", "fsync", "close", "unlink"})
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
      if (call.name == "fcntl") {
        // Clearing O_NONBLOCK, which changes nothing for a regular file, may fail: the
        // conversion still happens in full, so success is the true answer.
        EXPECT_EQ(run.status, 0) << run.err;
        qv::testing::ExpectConverted(names_, contents_);
        continue;
      }
      EXPECT_EQ(run.status, 1) << "a failed call was reported as success";
      const std::string prefix =
          "quorvast: не удалось преобразовать \"" + names_.FILE1.string() + "\": ";
      EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
      EXPECT_NE(run.err.find(SystemReasonText(std::make_error_code(e.error))), std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
      qv::testing::ExpectLeftAfter(call.step, names_, contents_, false);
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
    qv::testing::ExpectLeftAfter(call.step, names_, contents_, true);

    const ProgramRun again = RunAsUser();
    if (call.step != Step::kRenameToFile) {
      EXPECT_EQ(again.status, 0) << again.err;
      qv::testing::ExpectConverted(names_, contents_);
      continue;
    }
    EXPECT_EQ(again.status, 1);
    // The content is under the backup name, and the message says so.
    EXPECT_EQ(again.err, "quorvast: не удалось преобразовать \"" + names_.FILE1.string() +
                             "\": нет такого файла; рядом лежит его резервная копия \"" +
                             names_.FILE3.string() + "\"\n");
    qv::testing::ExpectLeftAfter(Step::kRenameToFile, names_, contents_, false);
  }
}

INSTANTIATE_TEST_SUITE_P(OldBackup, SystemCallFaults, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

}  // namespace
}  // namespace qv
