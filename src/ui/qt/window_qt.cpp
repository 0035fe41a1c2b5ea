// Window mode with Qt Widgets: the entry of the window module the program loads.
#include <QApplication>

#include <optional>

#include "replace/file_names.h"
#include "ui/qt/main_window.h"
#include "ui/qt/start_up.h"

// Shows the main window and runs the event loop until the window goes away; the batches
// convert through `files` and `context`. Returns the process's exit status. Looked up by
// name when the program loads the module.
extern "C" __attribute__((visibility("default"))) int quorvast_window_mode(
    qv::FileNames* files, const qv::ConversionContext* context) {
  // Qt sees the program's name only: the arguments were the command line's business.
  static int argc = 1;
  static char name[] = "quorvast";
  static char* argv[] = {name, nullptr};
  std::optional<QApplication> app;
  {
    qv::ui::qt::StartUpGuard guard;
    app.emplace(argc, argv);
  }
  // The desktop matches the window to the menu entry, its name and icon, by this name.
  QGuiApplication::setDesktopFileName("quorvast");
  qv::ui::qt::MakeQtRussian(*app);
  qv::ui::qt::MainWindow frmGLAV(*files, *context);
  frmGLAV.INIFORMA();
  frmGLAV.show();
  return app->exec();
}
