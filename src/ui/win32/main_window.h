// The main window frmGLAV of window mode, built with the Win32 API: one window class,
// three push buttons in a centred column.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "replace/file_names.h"
#include "ui/batch.h"
#include "ui/win32/base_window.h"

namespace qv::ui::win32 {

// Returns `pixels` at 96 DPI as pixels at `dpi`.
int Scaled(int pixels, UINT dpi);

// Returns `utf8` as UTF-16 with every "\n" made the "\r\n" Win32 controls break lines at.
std::wstring WindowText(std::string_view utf8);

// The main window and what its actions share. It is also the batches' view of it: the
// open-file dialog over it, the load button's caption and a warning message box.
class MainWindow final : public BaseWindow<MainWindow>, private BatchView {
 public:
  // Batches convert through `files` and `context`, which must outlive the window.
  MainWindow(FileNames& files, const ConversionContext& context)
      : files_(files), context_(context) {}

  // Registers the window class (once) and creates the window, not yet shown; its
  // WM_CREATE fills it through INIFORMA. Returns the window, null if Windows refuses.
  HWND Create();

  // The buttons, top to bottom, made by INIFORMA; btnOPEN's caption changes during a batch.
  HWND btnOPEN = nullptr;
  HWND btnHELP = nullptr;
  HWND btnEXIT = nullptr;

  // Returns the DPI the window is laid out for.
  UINT dpi() const { return dpi_; }
  // Returns every button's size, in pixels.
  SIZE button() const { return button_; }

 private:
  friend class BaseWindow<MainWindow>;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  // Fills the window: sets the title and the size (280 by 240 at 96 DPI, scaled to the
  // window's DPI), then makes the load, help and exit buttons with their font, centred,
  // and takes files dropped from Explorer.
  void INIFORMA();
  // The load button's action: the shared batch over this window.
  void OPENFILE();
  // The help button's action: shows the help text in an information message box.
  void HELP();
  // The Exit button's action: stops the event loop and destroys the window.
  void VYXOD();

  std::vector<std::filesystem::path> ChooseFiles() override;
  void SetLoadCaption(std::string_view utf8) override;
  void ShowWarning(std::string_view utf8) override;

  // Makes the buttons' font for `dpi` and measures the buttons in it.
  void MakeFont(UINT dpi);
  // Makes one push button with `caption` and the buttons' font.
  HWND MakeButton(std::string_view caption, int id, DWORD style);
  // Sets the window's size: the client area kWindowWidth by kWindowHeight at 96 DPI,
  // scaled to `dpi`, with the frame and the title bar on top of it.
  void SetScaledSize(UINT dpi);
  // Keeps the column of buttons in the middle of the client area, at their own size.
  void Layout();
  // WM_COMMAND: a button was pressed.
  void OnCommand(int id, int code);
  // WM_DPICHANGED: the window went to a monitor of another DPI; the font, the buttons,
  // their spacing and the window itself (to the size Windows suggests) follow it.
  void OnDpiChanged(UINT dpi, const RECT& suggested);
  // DM_GETDEFID, asked by IsDialogMessageW when Enter is pressed: the focused button is
  // the one Enter presses, as in a dialog.
  LRESULT DefaultButton() const;

  FileNames& files_;                 // the names each conversion of a batch takes in turn
  const ConversionContext context_;  // what the conversions go through
  HFONT font_ = nullptr;             // "Courier New" at the window's DPI, owned here
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  SIZE button_{};
};

}  // namespace qv::ui::win32
