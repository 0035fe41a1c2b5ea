#include "ui/win32/main_window.h"

// After windows.h, which it builds on.
#include <shellapi.h>

#include <array>
#include <filesystem>
#include <vector>

#include "convert/wide_text_win32.h"
#include "ui/batch.h"
#include "ui/help.h"
#include "ui/ui_texts.h"
#include "ui/win32/batch_view.h"
#include "ui/win32/resource.h"

namespace qv::ui::win32 {
namespace {

constexpr wchar_t kClassName[] = L"quorvast.frmGLAV";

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
  w.dpi = dpi;
  const int frame = 2 * Scaled(kButtonFrame, dpi);
  w.button.cx = kButtonWidthChars * tm.tmAveCharWidth + frame;
  w.button.cy = kButtonHeightLines * tm.tmHeight + frame;
}

// Keeps the column of buttons in the middle of the client area, at their own size.
void Layout(const MainWindow& w) {
  RECT client;
  ::GetClientRect(w.frmGLAV, &client);
  const int padding_x = Scaled(kButtonPaddingX, w.dpi);
  const int padding_y = Scaled(kButtonPaddingY, w.dpi);
  const int cell_w = w.button.cx + 2 * padding_x;
  const int cell_h = w.button.cy + 2 * padding_y;
  const int left = (client.right - cell_w) / 2 + padding_x;
  const int top = (client.bottom - 3 * cell_h) / 2 + padding_y;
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

// WM_NCCREATE, the first message that carries the creation parameters: ties the window
// to its MainWindow, so that every later message finds it.
void Bind(HWND hwnd, const CREATESTRUCTW& create) {
  auto* w = static_cast<MainWindow*>(create.lpCreateParams);
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  w->frmGLAV = hwnd;
}

// Sets the window's size: the client area kWindowWidth by kWindowHeight at 96 DPI,
// scaled to `dpi`, with the frame and the title bar on top of it.
void SetScaledSize(const MainWindow& w, UINT dpi) {
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(w.frmGLAV, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(::GetWindowLongPtrW(w.frmGLAV, GWL_EXSTYLE));
  RECT outer = {0, 0, Scaled(kWindowWidth, dpi), Scaled(kWindowHeight, dpi)};
  ::AdjustWindowRectExForDpi(&outer, style, FALSE, ex_style, dpi);
  ::SetWindowPos(w.frmGLAV, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// WM_SIZE: centres the column again.
void OnSize(MainWindow& w) {
  if (w.btnEXIT) Layout(w);
}

// WM_COMMAND: a button was pressed.
void OnCommand(MainWindow& w, int id, int code) {
  if (code != BN_CLICKED) return;
  switch (id) {
    case IDC_BTNOPEN: {
      Win32BatchView view(w);
      OPENFILE(w.files, w.context, view);
      break;
    }
    case IDC_BTNHELP:
      HELP(w);
      break;
    case IDC_BTNEXIT:
      VYXOD(w);
      break;
    default:
      break;
  }
}

// WM_DPICHANGED: the window went to a monitor of another DPI; the font, the buttons,
// their spacing and the window itself (to the size Windows suggests) follow it.
void OnDpiChanged(MainWindow& w, UINT dpi, const RECT& suggested) {
  MakeFont(w, dpi);
  for (HWND b : {w.btnOPEN, w.btnHELP, w.btnEXIT})
    ::SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(w.font), TRUE);
  ::SetWindowPos(w.frmGLAV, nullptr, suggested.left, suggested.top,
                 suggested.right - suggested.left, suggested.bottom - suggested.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  Layout(w);
}

// DM_GETDEFID, asked by IsDialogMessageW when Enter is pressed: the focused button is the
// one Enter presses, as in a dialog.
LRESULT DefaultButton(const MainWindow& w) {
  const HWND focus = ::GetFocus();
  for (HWND b : {w.btnOPEN, w.btnHELP, w.btnEXIT}) {
    if (b && b == focus) return MAKELRESULT(::GetDlgCtrlID(b), DC_HASDEFID);
  }
  return 0;
}

// WM_DROPFILES: the files dropped from Explorer, in the order the drop lists them.
std::vector<std::filesystem::path> DroppedFiles(HDROP drop) {
  std::vector<std::filesystem::path> names;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring name(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    name.resize(::DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
    if (!name.empty()) names.emplace_back(std::move(name));
  }
  ::DragFinish(drop);
  return names;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) Bind(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(lparam));
  auto* w = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (w == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CREATE:
      INIFORMA(*w);
      return 0;
    case DM_GETDEFID:
      return DefaultButton(*w);
    case WM_DROPFILES: {
      const std::vector<std::filesystem::path> FAILY =
          DroppedFiles(reinterpret_cast<HDROP>(wparam));
      Win32BatchView view(*w);
      ConvertBatch(FAILY, w->files, w->context, view);
      return 0;
    }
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
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDI_QUORVAST));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    if (!::RegisterClassExW(&wc)) return nullptr;
  }
  return ::CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &window);
}

int Scaled(int pixels, UINT dpi) {
  return ::MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

void INIFORMA(MainWindow& w) {
  ::SetWindowTextW(w.frmGLAV, WideFromUtf8(kWindowTitle).c_str());
  const UINT dpi = WindowDpi(w.frmGLAV);
  SetScaledSize(w, dpi);
  MakeFont(w, dpi);
  w.btnOPEN = MakeButton(w, LoadCaption(), IDC_BTNOPEN, BS_MULTILINE);
  w.btnHELP = MakeButton(w, kHelpCaption, IDC_BTNHELP, 0);
  w.btnEXIT = MakeButton(w, kExitCaption, IDC_BTNEXIT, 0);
  Layout(w);
  ::DragAcceptFiles(w.frmGLAV, TRUE);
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
