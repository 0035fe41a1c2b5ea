// The real program in window mode, run as a child process: how it ends, its dialog's
// language, and what it leaves behind.
#include <gtest/gtest.h>

#include <QLibraryInfo>

#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/start_up.h"

namespace qv::ui::qt {
namespace {

using qv::testkit::ProgramRun;
using qv::testkit::TempDir;

// Runs the program with no argument and exactly `env`, plus a locale, a path and a
// private runtime folder.
ProgramRun RunWindow(const TempDir& dir, std::vector<std::string> env) {
  env.push_back("LC_ALL=C.UTF-8");
  env.push_back("PATH=/usr/bin:/bin");
  env.push_back("HOME=" + dir.path().string());
  env.push_back("XDG_RUNTIME_DIR=" + dir.path().string());
  return qv::testkit::RunProgram(QUORVAST_EXE, {}, dir.path(), env);
}

// The press plugin clicks Exit or sends the close request once the window is shown.
TEST(WindowProgram, ExitButtonAndCloseControlEndWithStatusZero) {
  const struct {
    const char* what;
    const char* done;  // what the plugin reports before it acts
  } cases[] = {{"exit", "quorvastpress: click"}, {"close", "quorvastpress: close"}};
  for (const auto& c : cases) {
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    ProgramRun run = RunWindow(
        dir, {"QT_QPA_PLATFORM=offscreen", std::string("QT_PLUGIN_PATH=") + QUORVAST_TEST_PLUGINS,
              std::string("QT_QPA_GENERIC_PLUGINS=quorvastpress:") + c.what});
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_NE(run.err.find(c.done), std::string::npos) << c.what << "\n" << run.err;
  }
}

// The real program, in any locale, shows Qt's dialog in Russian when Qt's translations
// are installed, and writes nothing under HOME: no settings, no history.
TEST(WindowProgram, DialogInRussianAndNothingWrittenUnderHome) {
  const bool translated = std::filesystem::exists(
      ToPath(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm"));
  for (const char* locale : {"C.UTF-8", "en_US.UTF-8"}) {
    TempDir dir;
    ProgramRun run = qv::testkit::RunProgram(
        QUORVAST_EXE, {}, dir.path(),
        {std::string("LC_ALL=") + locale, "PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
         "XDG_RUNTIME_DIR=" + dir.path().string(), "QT_QPA_PLATFORM=offscreen",
         std::string("QT_PLUGIN_PATH=") + QUORVAST_TEST_PLUGINS,
         "QT_QPA_GENERIC_PLUGINS=quorvastpress:dialog"});
    EXPECT_EQ(run.status, 0) << locale << "\n" << run.err;
    const std::string captions = translated ? "Открыть|Отмена" : "Cancel|Open";
    EXPECT_NE(run.err.find("quorvastpress: dialog " + captions + "\n"), std::string::npos)
        << locale << "\n"
        << run.err;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << locale;
  }
}

// Qt gives up when it reaches no display; the program must say so and end with 1.
TEST(WindowProgram, NoDisplayEndsWithARussianLineAndStatusOne) {
  int free_display = 87;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(free_display)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(free_display) + "-lock"))
    ++free_display;
  const std::string absent = ":" + std::to_string(free_display);
  for (const std::string& display : {std::string(), absent}) {
    TempDir dir;
    std::vector<std::string> env;
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    ProgramRun run = RunWindow(dir, env);
    EXPECT_EQ(run.status, 1) << display << "\n" << run.err;
    EXPECT_EQ(run.err, NoDisplayLine(display) + "\n") << display;
  }
  EXPECT_EQ(NoDisplayLine(absent),
            "quorvast: не удалось открыть окно: дисплей \"" + absent +
                "\" недоступен; без окна программа преобразует один файл: quorvast ФАЙЛ");
}

}  // namespace
}  // namespace qv::ui::qt
