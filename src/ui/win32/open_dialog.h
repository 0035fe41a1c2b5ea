// The system's open-file dialog (GetOpenFileNameW) with the program's settings.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qv::ui::win32 {

// Returns the dialog's filter string: name, patterns joined by ';', each ended by '\0',
// and one more '\0' at the end.
std::wstring DialogFilter();

// Splits what the dialog returned in its buffer (a full name, or a folder followed by
// names) into full names in the dialog's order.
std::vector<std::filesystem::path> SplitSelection(const wchar_t* buffer);

// Shows the dialog modal over `owner`; returns the chosen names, none if cancelled.
std::vector<std::filesystem::path> ChooseFilesDialog(HWND owner);

}  // namespace qv::ui::win32
