#include "ui/win32/main_window.h"

#include <array>

#include "convert/wide_text_win32.h"
#include "ui/batch.h"
#include "ui/help.h"
#include "ui/ui_texts.h"
#include "ui/win32/batch_view.h"

namespace qv::ui::win32 {
namespace {

constexpr wchar_t kClassName[] = L"quorvast.frmGLAV";

// The buttons' control identifiers, top to bottom.
enum ButtonId : int { kOpenId = 101, kHelpId = 102, kExitId = 103 };

// Pixels a push button's frame (border and focus rectangle) takes on each side at 96 DPI.
constexpr int kButtonFrame = 4;

// Returns the DPI of the monitor the window is on.
UINT WindowDpi(HWND hwnd) {
  const UINT dpi = ::GetDpiForWindow(hwnd);
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// Makes the buttons' font for `dpi` and measures the buttons in it.
void MakeFont(MainWindow& w, UINT dpi) {
  if (w.font) ::DeleteObject(w.font);
  const int height = -::MulDiv(kButtonFontPoints, static_cast<int>(dpi), 72);
  w.font = ::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                         FIXED_PITCH | FF_MODERN, WideFromUtf8(kButtonFontFamily).c_str());
  HDC dc = ::GetDC(w.frmGLAV);
  HGDIOBJ old = ::SelectObject(dc, w.font);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(w.frmGLAV, dc);
  const int frame = 2 * ::MulDiv(kButtonFrame, static_cast<int>(dpi), 96);
  w.button.cx = kButtonWidthChars * tm.tmAveCharWidth + frame;
  w.button.cy = kButtonHeightLines * tm.tmHeight + frame;
}

// Keeps the column of buttons in the middle of the client area, at their own size.
void Layout(const MainWindow& w) {
  RECT client;
  ::GetClientRect(w.frmGLAV, &client);
  const int cell_w = w.button.cx + 2 * kButtonPaddingX;
  const int cell_h = w.button.cy + 2 * kButtonPaddingY;
  const int left = (client.right - cell_w) / 2 + kButtonPaddingX;
  const int top = (client.bottom - 3 * cell_h) / 2 + kButtonPaddingY;
  const std::array<HWND, 3> column = {w.btnOPEN, w.btnHELP, w.btnEXIT};
  HDWP pos = ::BeginDeferWindowPos(3);
  for (std::size_t row = 0; row < column.size() && pos; ++row)
    pos = ::DeferWindowPos(pos, column[row], nullptr, left, top + static_cast<int>(row) * cell_h,
                           w.button.cx, w.button.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  if (pos) ::EndDeferWindowPos(pos);
}

// Makes one push button with `caption` and the buttons' font.
HWND MakeButton(MainWindow& w, std::string_view caption, int id, DWORD style) {
  HWND b = ::CreateWindowExW(0, L"BUTTON", WindowText(caption).c_str(),
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | style, 0, 0,
                             w.button.cx, w.button.cy, w.frmGLAV,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(w.font), TRUE);
  return b;
}

// WM_CREATE: ties the window to its MainWindow and fills it.
LRESULT OnCreate(HWND hwnd, const CREATESTRUCTW& create) {
  auto* w = static_cast<MainWindow*>(create.lpCreateParams);
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  w->frmGLAV = hwnd;
  INIFORMA(*w);
  return 0;
}

// WM_SIZE: centres the column again.
void OnSize(MainWindow& w) {
  if (w.btnEXIT) Layout(w);
}

// WM_COMMAND: a button was pressed.
void OnCommand(MainWindow& w, int id, int code) {
  if (code != BN_CLICKED) return;
  switch (id) {
    case kOpenId: {
      Win32BatchView view(w);
      OPENFILE(w.files, w.context, view);
      break;
    }
    case kHelpId:
      HELP(w);
      break;
    case kExitId:
      VYXOD(w);
      break;
    default:
      break;
  }
}

// WM_DPICHANGED: the window went to a monitor of another DPI; the font follows it.
void OnDpiChanged(MainWindow& w, UINT dpi, const RECT& suggested) {
  MakeFont(w, dpi);
  for (HWND b : {w.btnOPEN, w.btnHELP, w.btnEXIT})
    ::SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(w.font), TRUE);
  ::SetWindowPos(w.frmGLAV, nullptr, suggested.left, suggested.top,
                 suggested.right - suggested.left, suggested.bottom - suggested.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  Layout(w);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_CREATE) return OnCreate(hwnd, *reinterpret_cast<CREATESTRUCTW*>(lparam));
  auto* w = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (w == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_SIZE:
      OnSize(*w);
      return 0;
    case WM_COMMAND:
      OnCommand(*w, LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(*w, HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_DESTROY:
      // Both ways out end here: Exit, and the close control's default handling.
      ::PostQuitMessage(0);
      if (w->font) ::DeleteObject(w->font);
      w->font = nullptr;
      w->frmGLAV = nullptr;
      return 0;
    default:
      return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

HWND CreateMainWindow(MainWindow& window) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!::GetClassInfoExW(instance, kClassName, &wc)) {
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    if (!::RegisterClassExW(&wc)) return nullptr;
  }
  return ::CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &window);
}

void INIFORMA(MainWindow& w) {
  ::SetWindowTextW(w.frmGLAV, WideFromUtf8(kWindowTitle).c_str());
  // The size is the client area's; the frame and the title bar come on top of it.
  const UINT dpi = WindowDpi(w.frmGLAV);
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(w.frmGLAV, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(::GetWindowLongPtrW(w.frmGLAV, GWL_EXSTYLE));
  RECT outer = {0, 0, kWindowWidth, kWindowHeight};
  ::AdjustWindowRectExForDpi(&outer, style, FALSE, ex_style, dpi);
  ::SetWindowPos(w.frmGLAV, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  MakeFont(w, dpi);
  w.btnOPEN = MakeButton(w, LoadCaption(), kOpenId, BS_MULTILINE);
  w.btnHELP = MakeButton(w, kHelpCaption, kHelpId, 0);
  w.btnEXIT = MakeButton(w, kExitCaption, kExitId, 0);
  Layout(w);
}

void VYXOD(MainWindow& w) {
  ::PostQuitMessage(0);
  ::DestroyWindow(w.frmGLAV);
}

void HELP(MainWindow& w) {
  ::MessageBoxW(w.frmGLAV, WideFromUtf8(HelpText("\r\n")).c_str(),
                WideFromUtf8(kMessageTitle).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace qv::ui::win32
