// The main window frmGLAV of window mode, built with the Win32 API: one window class,
// three push buttons in a centred column.
#pragma once

#include <windows.h>

#include "convert/file_names.h"

namespace qv::ui::win32 {

// The main window and what its actions share.
struct MainWindow {
  FileNames& files;                 // the names each conversion of a batch takes in turn
  const ConversionContext context;  // what the conversions go through
  HWND frmGLAV = nullptr;
  HWND btnOPEN = nullptr;  // its caption changes during a batch
  HWND btnHELP = nullptr;
  HWND btnEXIT = nullptr;
  HFONT font = nullptr;                // "Courier New" at the window's DPI, owned here
  UINT dpi = USER_DEFAULT_SCREEN_DPI;  // the DPI the window is laid out for
  SIZE button{};                       // every button's size, in pixels
};

// Returns `pixels` at 96 DPI as pixels at `dpi`.
int Scaled(int pixels, UINT dpi);

// Registers the window class (once) and creates frmGLAV, not yet filled or shown; it is
// tied to `window` from WM_NCCREATE on, and its WM_CREATE fills it through INIFORMA.
// Returns null if Windows refuses.
HWND CreateMainWindow(MainWindow& window);

// Fills frmGLAV: sets the title and the size (280 by 240 at 96 DPI, scaled to the
// window's DPI), then makes the load, help and exit buttons with their font, centred, and
// takes files dropped from Explorer.
void INIFORMA(MainWindow& window);

// The Exit button's action: stops the event loop and destroys the window.
void VYXOD(MainWindow& window);

// The help button's action: shows the help text in an information message box.
void HELP(MainWindow& window);

}  // namespace qv::ui::win32
