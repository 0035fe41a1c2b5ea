// The real program in window mode, run as a child process: how it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "ui/qt/start_up.h"

namespace qv::ui::qt {
namespace {

using qv::testing::ProgramRun;
using qv::testing::TempDir;

// Runs the program with no argument and exactly `env`, plus a locale, a path and a
// private runtime folder.
ProgramRun RunWindow(const TempDir& dir, std::vector<std::string> env) {
  env.push_back("LC_ALL=C.UTF-8");
  env.push_back("PATH=/usr/bin:/bin");
  env.push_back("HOME=" + dir.path().string());
  env.push_back("XDG_RUNTIME_DIR=" + dir.path().string());
  return qv::testing::RunProgram(QUORVAST_EXE, {}, dir.path(), env);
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
