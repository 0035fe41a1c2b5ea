#include "ui/win32/batch_view.h"

#include "convert/wide_text_win32.h"
#include "ui/ui_texts.h"
#include "ui/win32/open_dialog.h"

namespace qv::ui::win32 {

std::wstring WindowText(std::string_view utf8) {
  std::wstring text;
  for (wchar_t c : WideFromUtf8(utf8)) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  return text;
}

std::vector<std::filesystem::path> Win32BatchView::ChooseFiles() {
  return ChooseFilesDialog(window_.frmGLAV);
}

void Win32BatchView::SetLoadCaption(std::string_view utf8) {
  ::SetWindowTextW(window_.btnOPEN, WindowText(utf8).c_str());
  // The batch keeps the event loop waiting: the whole window is repainted here and now,
  // since a dialog that just closed may have left its pixels over it.
  ::RedrawWindow(window_.frmGLAV, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void Win32BatchView::ShowWarning(std::string_view utf8) {
  ::MessageBoxW(window_.frmGLAV, WindowText(utf8).c_str(), WideFromUtf8(kMessageTitle).c_str(),
                MB_OK | MB_ICONWARNING);
}

}  // namespace qv::ui::win32
