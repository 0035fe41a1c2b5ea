// Window mode on Windows: the main window and the event loop.
#include "ui/win32/main_window.h"
#include "ui/window.h"

namespace qv {

int RunWindowMode(FileNames& files, const ConversionContext& context) {
  ui::win32::MainWindow window{files, context};
  if (!ui::win32::CreateMainWindow(window)) return 1;
  ::ShowWindow(window.frmGLAV, SW_SHOWDEFAULT);
  ::UpdateWindow(window.frmGLAV);
  MSG msg;
  BOOL got;
  while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
    if (::IsDialogMessageW(window.frmGLAV, &msg)) continue;  // Tab and Enter among the buttons
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace qv
