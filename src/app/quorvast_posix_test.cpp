// The program under POSIX locales, its memory, and window mode where no window can open.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testing::Exists;
using qv::testing::ProgramRun;
using qv::testing::ReadFile;
using qv::testing::RunProgram;
using qv::testing::TempDir;
using qv::testing::WriteFile;

// Without a single file name the program goes to window mode and converts nothing.
TEST(Program, OtherArgumentCountsTouchNoFile) {
  TempDir dir;
  WriteFile(dir / "a.css", " a ");
  WriteFile(dir / "b.css", " b ");
  for (const auto& args :
       {std::vector<std::filesystem::path>{"a.css", "b.css"},
        std::vector<std::filesystem::path>{""}, std::vector<std::filesystem::path>{}}) {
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

#if !defined(__SANITIZE_ADDRESS__)
// Command-line mode starts without the window toolkit: a small file converts in a few MiB.
// (AddressSanitizer's shadow memory alone is larger, so that build does not check.)
TEST(Program, CommandLineModeStaysSmall) {
  TempDir dir;
  WriteFile(dir / "site.css", "body {\n\tcolor: red;\n}\n");
  ProgramRun run = RunProgram({"site.css"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_GT(run.max_rss_kib, 0);
  EXPECT_LT(run.max_rss_kib, 8 * 1024);
}
#endif

#ifdef QUORVAST_QT_WINDOW
// A program whose window module is missing still converts from the command line, and in
// window mode says what is missing.
TEST(Program, MissingWindowModule) {
  TempDir dir;
  const std::filesystem::path alone = dir / "quorvast";
  std::filesystem::copy_file(qv::testing::ProgramPath(), alone);
  WriteFile(dir / "a.css", " a ");
  const std::vector<std::string> env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "DISPLAY=:0"};
  ProgramRun run = RunProgram(alone, {"a.css"}, dir.path(), env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "a.css"), "a");
  run = RunProgram(alone, {}, dir.path(), env);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("quorvast: не удалось открыть окно: не загружается модуль окна \"" +
                         (dir / "quorvast-window-qt.so").string() + "\""),
            std::string::npos)
      << run.err;
}
#endif

}  // namespace
}  // namespace qv
