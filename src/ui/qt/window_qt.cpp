// Window mode with Qt Widgets.
#include <QApplication>

#include <optional>

#include "ui/qt/main_window.h"
#include "ui/qt/start_up.h"
#include "ui/window.h"

namespace qv {

int RunWindowMode(ProgramState& state) {
  // Qt sees the program's name only: the arguments were the command line's business.
  static int argc = 1;
  static char name[] = "quorvast";
  static char* argv[] = {name, nullptr};
  std::optional<QApplication> app;
  {
    ui::qt::StartUpGuard guard;
    app.emplace(argc, argv);
  }
  ui::qt::MainWindow window;
  ui::qt::INIFORMA(window, state);
  window.frmGLAV.show();
  return app->exec();
}

}  // namespace qv
