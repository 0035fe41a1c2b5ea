#include "ui/help.h"

#include "flatten/flatten.h"

#ifndef QUORVAST_HOMEPAGE
#define QUORVAST_HOMEPAGE "https://quorvast.example.org/"
#endif

namespace qv::ui {
namespace {

// The program's file as users see it on this system.
#ifdef _WIN32
constexpr char kProgramFile[] = "quorvast.exe";
#else
constexpr char kProgramFile[] = "quorvast";
#endif

}  // namespace

std::vector<std::string> HelpLines() {
  return {
      std::string("Программа '") + kProgramFile + "' (текущая версия 2 от 27.03.24).",
      "",
      "Программа предназначена для вытягивания в одну линию содержимого файлов стилей, "
      "скриптов и кода страниц сайтов, то есть текстовых файлов типа 'css', 'js', 'htm' и т.д.",
      "Файл сохраняется под тем же именем, но первоначальная версия сохраняется в файле с "
      "добавлением к имени расширения 'bak'.",
      "В преобразуемом файле должно быть не более " + std::to_string(kMaxLines) + " строк.",
      "",
      "Программу можно вызывать из консоли с указанием в качестве параметра одного имени "
      "преобразуемого файла.",
      "Если используется оконный режим (запуск без параметров), то в диалоге выбора имен можно "
      "сразу выбрать несколько файлов.",
      "",
      "",
      "Разработчики quorvast, страница программы: '" QUORVAST_HOMEPAGE "'",
  };
}

std::string HelpText(std::string_view separator) {
  std::string VREM;
  const std::vector<std::string> lines = HelpLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) VREM += separator;
    VREM += lines[i];
  }
  return VREM;
}

}  // namespace qv::ui
