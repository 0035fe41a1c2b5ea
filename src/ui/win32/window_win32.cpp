// Window mode on Windows: the main window and the event loop.
#include "ui/win32/main_window.h"
#include "ui/window.h"

namespace qv {

int RunWindowMode(FileNames& files, const ConversionContext& context) {
  ui::win32::MainWindow frmGLAV(files, context);
  if (!frmGLAV.Create()) return 1;
  ::ShowWindow(frmGLAV.hwnd(), SW_SHOWDEFAULT);
  ::UpdateWindow(frmGLAV.hwnd());
  MSG msg;
  BOOL got;
  while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
    if (::IsDialogMessageW(frmGLAV.hwnd(), &msg)) continue;  // Tab and Enter among the buttons
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace qv
