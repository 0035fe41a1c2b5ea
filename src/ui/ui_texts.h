// Every text the window layer shows, and everything about the window that does not
// depend on the toolkit: captions, titles, measures, the file dialog's settings, the help
// text, a batch's warning, the lines printed when there is no window. All texts are UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Returns the help text's lines in order, empty lines included: `program_file` is the
// program's file as users see it, `max_lines` the most lines a file may have, `homepage`
// the program's page.
inline std::vector<std::string> HelpTextLines(std::string_view program_file,
                                              std::uint64_t max_lines, std::string_view homepage) {
  return {
      "Программа '" + std::string(program_file) + "' (текущая версия 2 от 27.03.24).",
      "",
      "Программа предназначена для вытягивания в одну линию содержимого файлов стилей, "
      "скриптов и кода страниц сайтов, то есть текстовых файлов типа 'css', 'js', 'htm' и т.д.",
      "Файл сохраняется под тем же именем, но первоначальная версия сохраняется в файле с "
      "добавлением к имени расширения 'bak'.",
      "В преобразуемом файле должно быть не более " + std::to_string(max_lines) + " строк.",
      "",
      "Программу можно вызывать из консоли с указанием в качестве параметра одного имени "
      "преобразуемого файла.",
      "Если используется оконный режим (запуск без параметров), то в диалоге выбора имен можно "
      "сразу выбрать несколько файлов.",
      "",
      "",
      "Разработчики quorvast, страница программы: '" + std::string(homepage) + "'",
  };
}

// A batch's warning: its first line, then the failure's message or kBatchOutOfMemory.
inline constexpr std::string_view kBatchStopped = "Преобразование остановлено.\n\n";
inline constexpr std::string_view kBatchOutOfMemory = "Недостаточно памяти.";
// A conversion's message begins in lower case; the warning makes it a sentence.
inline constexpr std::string_view kFailedLower = "не удалось";
inline constexpr std::string_view kFailedUpper = "Не удалось";

// Returns the warning's count of the files converted before the one that failed.
inline std::string BatchConvertedCount(std::size_t converted, std::size_t chosen) {
  return "\n\nДо этого файла преобразовано файлов: " + std::to_string(converted) + " из " +
         std::to_string(chosen) + ".";
}

// Ends the warning when files after the failed one were left.
inline constexpr std::string_view kBatchRestUntouched = " Следующие файлы не тронуты.";

// Returns the line printed when the window cannot open, for the reason `why`.
inline std::string NoWindowLine(std::string_view why) {
  return "quorvast: не удалось открыть окно: " + std::string(why) +
         "; без окна программа преобразует один файл: quorvast ФАЙЛ";
}

// The reasons for NoWindowLine: no display named, the display `display` out of reach, the
// window module `module` not loaded, with the loader's message `why`.
inline constexpr std::string_view kNoDisplayNamed = "дисплей не задан (переменная DISPLAY пуста)";
inline std::string DisplayUnavailable(const std::string& display) {
  return "дисплей \"" + display + "\" недоступен";
}
inline std::string ModuleNotLoaded(const std::string& module, const std::string& why) {
  return "не загружается модуль окна \"" + module + "\" (" + why + ")";
}

// The line printed by a build without a window toolkit when asked for the window.
inline constexpr std::string_view kNoWindowMode =
    "quorvast: в этой сборке нет оконного режима; укажите один файл: quorvast ФАЙЛ";

}  // namespace qv::ui
