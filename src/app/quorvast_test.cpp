// The program as a user runs it: status, standard error and the files on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testing::Exists;
using qv::testing::ProgramRun;
using qv::testing::ReadFile;
using qv::testing::TempDir;
using qv::testing::WriteFile;

// Runs the program with `args` in `cwd`, with no display and the locale `lc_all`.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const std::string& lc_all = "C.UTF-8") {
  return qv::testing::RunProgram(QUORVAST_EXE, args, cwd,
                                 {"LC_ALL=" + lc_all, "PATH=/usr/bin:/bin"});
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
  for (const auto& args : {std::vector<std::string>{"a.css", "b.css"}, std::vector<std::string>{""},
                           std::vector<std::string>{}}) {
    ProgramRun run = RunProgram(args, dir.path());
#ifdef QUORVAST_QT_WINDOW
    // No display: the window cannot open, and the program says so.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quorvast: не удалось открыть окно: дисплей не задан (переменная DISPLAY "
              "пуста); без окна программа преобразует один файл: quorvast ФАЙЛ\n");
#else
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(run.err.empty());
#endif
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
