#include "ui/win32/main_window.h"

// After windows.h, which it builds on.
#include <shellapi.h>

#include <array>
#include <utility>

#include "encoding/wide_text_win32.h"
#include "ui/help.h"
#include "ui/ui_texts.h"
#include "ui/win32/open_dialog.h"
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

}  // namespace

int Scaled(int pixels, UINT dpi) {
  return ::MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

std::wstring WindowText(std::string_view utf8) {
  std::wstring text;
  for (wchar_t c : WideFromUtf8(utf8)) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  return text;
}

HWND MainWindow::Create() {
  WNDCLASSEXW wc{};
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(IDI_QUORVAST));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  return BaseWindow::Create(wc, WS_OVERLAPPEDWINDOW);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      INIFORMA();
      return 0;
    case DM_GETDEFID:
      return DefaultButton();
    case WM_DROPFILES: {
      const std::vector<std::filesystem::path> FAILY =
          DroppedFiles(reinterpret_cast<HDROP>(wparam));
      ConvertBatch(FAILY, files_, context_, *this);
      return 0;
    }
    case WM_SIZE:
      if (btnEXIT) Layout();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_DESTROY:
      // Both ways out end here: Exit, and the close control's default handling.
      ::PostQuitMessage(0);
      if (font_) ::DeleteObject(font_);
      font_ = nullptr;
      return 0;
    default:
      return Default(message, wparam, lparam);
  }
}

void MainWindow::INIFORMA() {
  ::SetWindowTextW(hwnd(), WideFromUtf8(kWindowTitle).c_str());
  const UINT dpi = WindowDpi(hwnd());
  SetScaledSize(dpi);
  MakeFont(dpi);
  btnOPEN = MakeButton(LoadCaption(), IDC_BTNOPEN, BS_MULTILINE);
  btnHELP = MakeButton(kHelpCaption, IDC_BTNHELP, 0);
  btnEXIT = MakeButton(kExitCaption, IDC_BTNEXIT, 0);
  Layout();
  ::DragAcceptFiles(hwnd(), TRUE);
}

void MainWindow::OPENFILE() { ui::OPENFILE(files_, context_, *this); }

void MainWindow::HELP() {
  ::MessageBoxW(hwnd(), WideFromUtf8(HelpText("\r\n")).c_str(), WideFromUtf8(kMessageTitle).c_str(),
                MB_OK | MB_ICONINFORMATION);
}

void MainWindow::VYXOD() {
  ::PostQuitMessage(0);
  ::DestroyWindow(hwnd());
}

std::vector<std::filesystem::path> MainWindow::ChooseFiles() { return ChooseFilesDialog(hwnd()); }

void MainWindow::SetLoadCaption(std::string_view utf8) {
  ::SetWindowTextW(btnOPEN, WindowText(utf8).c_str());
  // The batch keeps the event loop waiting: the whole window is repainted here and now,
  // since a dialog that just closed may have left its pixels over it.
  ::RedrawWindow(hwnd(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void MainWindow::ShowWarning(std::string_view utf8) {
  ::MessageBoxW(hwnd(), WindowText(utf8).c_str(), WideFromUtf8(kMessageTitle).c_str(),
                MB_OK | MB_ICONWARNING);
}

void MainWindow::MakeFont(UINT dpi) {
  if (font_) ::DeleteObject(font_);
  const int height = -::MulDiv(kButtonFontPoints, static_cast<int>(dpi), 72);
  font_ = ::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                        FIXED_PITCH | FF_MODERN, WideFromUtf8(kButtonFontFamily).c_str());
  HDC dc = ::GetDC(hwnd());
  HGDIOBJ old = ::SelectObject(dc, font_);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd(), dc);
  dpi_ = dpi;
  const int frame = 2 * Scaled(kButtonFrame, dpi);
  button_.cx = kButtonWidthChars * tm.tmAveCharWidth + frame;
  button_.cy = kButtonHeightLines * tm.tmHeight + frame;
}

HWND MainWindow::MakeButton(std::string_view caption, int id, DWORD style) {
  HWND b = ::CreateWindowExW(0, L"BUTTON", WindowText(caption).c_str(),
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | style, 0, 0,
                             button_.cx, button_.cy, hwnd(),
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  return b;
}

void MainWindow::SetScaledSize(UINT dpi) {
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd(), GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd(), GWL_EXSTYLE));
  RECT outer = {0, 0, Scaled(kWindowWidth, dpi), Scaled(kWindowHeight, dpi)};
  ::AdjustWindowRectExForDpi(&outer, style, FALSE, ex_style, dpi);
  ::SetWindowPos(hwnd(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::Layout() {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  const int padding_x = Scaled(kButtonPaddingX, dpi_);
  const int padding_y = Scaled(kButtonPaddingY, dpi_);
  const int cell_w = button_.cx + 2 * padding_x;
  const int cell_h = button_.cy + 2 * padding_y;
  const int left = (client.right - cell_w) / 2 + padding_x;
  const int top = (client.bottom - 3 * cell_h) / 2 + padding_y;
  const std::array<HWND, 3> column = {btnOPEN, btnHELP, btnEXIT};
  HDWP pos = ::BeginDeferWindowPos(3);
  for (std::size_t row = 0; row < column.size() && pos; ++row)
    pos = ::DeferWindowPos(pos, column[row], nullptr, left, top + static_cast<int>(row) * cell_h,
                           button_.cx, button_.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  if (pos) ::EndDeferWindowPos(pos);
}

void MainWindow::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  switch (id) {
    case IDC_BTNOPEN:
      OPENFILE();
      break;
    case IDC_BTNHELP:
      HELP();
      break;
    case IDC_BTNEXIT:
      VYXOD();
      break;
    default:
      break;
  }
}

void MainWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
  MakeFont(dpi);
  for (HWND b : {btnOPEN, btnHELP, btnEXIT})
    ::SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  ::SetWindowPos(hwnd(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
}

LRESULT MainWindow::DefaultButton() const {
  const HWND focus = ::GetFocus();
  for (HWND b : {btnOPEN, btnHELP, btnEXIT}) {
    if (b && b == focus) return MAKELRESULT(::GetDlgCtrlID(b), DC_HASDEFID);
  }
  return 0;
}

}  // namespace qv::ui::win32
