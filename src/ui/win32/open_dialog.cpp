#include "ui/win32/open_dialog.h"

#include <cderr.h>
#include <commdlg.h>

#include "encoding/wide_text_win32.h"
#include "ui/ui_texts.h"

namespace qv::ui::win32 {
namespace {

// The dialog's buffer at first, in characters: room for a few hundred full names.
constexpr DWORD kFirstBufferChars = 64 * 1024;

}  // namespace

std::wstring DialogFilter() {
  std::wstring filter;
  for (const FileFilter& f : kFilters) {
    filter += WideFromUtf8(f.name);
    filter += L'\0';
    std::wstring patterns;
    for (std::string_view p : f.patterns) {
      if (p.empty()) continue;
      if (!patterns.empty()) patterns += L';';
      // Windows writes "every file" as "*.*".
      patterns += p == "*" ? std::wstring(L"*.*") : WideFromUtf8(p);
    }
    filter += patterns;
    filter += L'\0';
  }
  filter += L'\0';
  return filter;
}

std::vector<std::filesystem::path> SplitSelection(const wchar_t* buffer) {
  std::vector<std::wstring> parts;
  for (const wchar_t* p = buffer; *p != L'\0'; p += parts.back().size() + 1) parts.emplace_back(p);
  if (parts.size() <= 1) return {parts.begin(), parts.end()};
  const std::filesystem::path folder = parts.front();
  std::vector<std::filesystem::path> names;
  for (std::size_t i = 1; i < parts.size(); ++i) names.push_back(folder / parts[i]);
  return names;
}

std::vector<std::filesystem::path> ChooseFilesDialog(HWND owner) {
  const std::wstring filter = DialogFilter();
  const std::wstring title = WideFromUtf8(kDialogTitle);
  const std::wstring suffix = WideFromUtf8(kDefaultSuffix);
  std::vector<wchar_t> buffer(kFirstBufferChars, L'\0');
  for (;;) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = L"C:\\";
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = suffix.c_str();
    // The program keeps no state: the chosen files are not added to the recent documents.
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                OFN_HIDEREADONLY | OFN_DONTADDTORECENT;
    if (::GetOpenFileNameW(&ofn)) return SplitSelection(buffer.data());
    // A selection longer than the buffer: show the dialog again with a larger one.
    if (::CommDlgExtendedError() != FNERR_BUFFERTOOSMALL) return {};
    buffer.assign(buffer.size() * 4, L'\0');
  }
}

}  // namespace qv::ui::win32
