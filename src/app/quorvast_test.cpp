// The program as a user runs it: status, standard error and the files on disk.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

extern char** environ;

namespace qv {
namespace {

using qv::testing::Exists;
using qv::testing::ReadFile;
using qv::testing::TempDir;
using qv::testing::WriteFile;

struct ProgramRun {
  int status = -1;
  std::string err;
};

// Runs the program with `args` in `cwd`, with no display and the locale `lc_all`.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::filesystem::path& cwd,
               const std::string& lc_all = "C.UTF-8") {
  std::vector<std::string> env_strings = {"LC_ALL=" + lc_all, "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_strings = {QUORVAST_EXE};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::filesystem::path err_file = cwd / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  pid_t pid;
  ProgramRun run;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  std::filesystem::current_path(old);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0);
  if (rc != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = ReadFile(err_file);
  std::filesystem::remove(err_file);
  return run;
}

TEST(Program, ConvertsTheOneFileNamedRelativeToTheWorkingFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "css");
  WriteFile(dir / "css" / "site.css", "body {\n\tcolor: red;\n}\n");
  ProgramRun run = RunProgram({"css/site.css"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "css" / "site.css"), "body {color: red;}");
  EXPECT_EQ(ReadFile(dir / "css" / "site.css.bak"), "body {\n\tcolor: red;\n}\n");
}

TEST(Program, MissingFileFailsWithARussianLine) {
  TempDir dir;
  ProgramRun run = RunProgram({"site.css"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quorvast: не удалось преобразовать \"site.css\": нет такого файла\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Without a single file name the program goes to window mode and converts nothing.
TEST(Program, OtherArgumentCountsTouchNoFile) {
  TempDir dir;
  WriteFile(dir / "a.css", " a ");
  WriteFile(dir / "b.css", " b ");
  for (const auto& args : {std::vector<std::string>{"a.css", "b.css"},
                           std::vector<std::string>{""}, std::vector<std::string>{}}) {
    ProgramRun run = RunProgram(args, dir.path());
    EXPECT_NE(run.status, 0);
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(ReadFile(dir / "a.css"), " a ");
    EXPECT_FALSE(Exists(dir / "a.css.bak"));
    EXPECT_FALSE(Exists(dir / "b.css.bak"));
  }
}

// Under a CP1251 locale the file is read in CP1251 and the message is written in it.
TEST(Program, Cp1251LocaleForTextAndMessages) {
  if (!std::setlocale(LC_ALL, "ru_RU.CP1251")) {
    if (std::getenv("CI")) FAIL() << "locale ru_RU.CP1251 is missing";
    GTEST_SKIP() << "locale ru_RU.CP1251 is missing (localedef makes it)";
  }
  std::setlocale(LC_ALL, "C");
  TempDir dir;
  WriteFile(dir / "page.htm", "\xA0<p>\xCC\xE8\xF0\x85</p>\xA0\r\n");
  ProgramRun run = RunProgram({"page.htm"}, dir.path(), "ru_RU.CP1251");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "page.htm"), "<p>\xCC\xE8\xF0\x85</p>");

  WriteFile(dir / "bad.htm", "ok\r\n\x98\r\n");
  run = RunProgram({"bad.htm"}, dir.path(), "ru_RU.CP1251");
  EXPECT_EQ(run.status, 1);
  // "строка 2" in CP1251.
  EXPECT_NE(run.err.find("\xF1\xF2\xF0\xEE\xEA\xE0 2"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("CP1251"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "bad.htm"), "ok\r\n\x98\r\n");
}

}  // namespace
}  // namespace qv
