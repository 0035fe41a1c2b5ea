// Everything about the window that does not depend on the toolkit: captions,
// titles, measures, the file dialog's settings. All texts are UTF-8.
#pragma once

#include <array>
#include <string_view>

namespace qv::ui {

// The main window.
inline constexpr std::string_view kWindowTitle = "Перевод текста в строку";
inline constexpr int kWindowWidth = 280;   // pixels
inline constexpr int kWindowHeight = 240;  // pixels

// The buttons' captions; the load caption is two lines.
inline constexpr std::string_view kOpenCaptionLine1 = "Загрузить";
inline constexpr std::string_view kOpenCaptionLine2 = "файлы";
inline constexpr std::string_view kWaitCaption = "Ждите...";
inline constexpr std::string_view kHelpCaption = "Помощь";
inline constexpr std::string_view kExitCaption = "Выход";

// The buttons' measures, the same for all three.
inline constexpr std::string_view kButtonFontFamily = "Courier New";
inline constexpr int kButtonFontPoints = 14;
inline constexpr int kButtonWidthChars = 10;  // average character widths of the font
inline constexpr int kButtonHeightLines = 2;  // text lines of the font
inline constexpr int kButtonPaddingX = 0;     // pixels left and right of a button
inline constexpr int kButtonPaddingY = 10;    // pixels above and below a button

// One file-type filter of the open-file dialog.
struct FileFilter {
  std::string_view name;
  std::array<std::string_view, 4> patterns;  // unused entries are empty
};

// The open-file dialog.
inline constexpr std::string_view kDialogTitle = "Выберите один или несколько файлов";
inline constexpr std::array<FileFilter, 2> kFilters = {{
    {"web files", {"*.htm", "*.html", "*.js", "*.css"}},
    {"All files", {"*", "", "", ""}},
}};
inline constexpr std::string_view kDefaultSuffix = "htm";

// The title of the help and warning message boxes.
inline constexpr std::string_view kMessageTitle = "quorvast";

}  // namespace qv::ui
