// Every text the program's start-up shows the user, in UTF-8: the usage --help prints, the
// refusal of a QUORVAST_KERNEL value, and the lines printed when a command-line run fails.
#pragma once

#include <string>
#include <string_view>

namespace qv::app_texts {

// The usage that --help prints, lines ending in '\n'.
inline constexpr std::string_view kUsage =
    "Использование:\n"
    "  quorvast ФАЙЛ        перевести файл в одну строку на месте; прежнее содержимое\n"
    "                       остаётся рядом в ФАЙЛ.bak\n"
    "  quorvast             открыть окно, в котором можно выбрать несколько файлов\n"
#ifdef _WIN32
    "  quorvast --help      эта справка (также -h и /?)\n"
#else
    "  quorvast --help      эта справка (также -h)\n"
#endif
    "  quorvast --version   версия программы\n"
    "\n"
    "В каждой строке табуляции становятся пробелами, пробелы по краям убираются,\n"
    "несколько пробелов подряд сжимаются в один; затем строки склеиваются.\n"
#ifdef _WIN32
    "Файл читается и пишется в кодовой странице ANSI системы.\n"
#else
    "Файл читается и пишется в кодировке локали (LC_ALL, LC_CTYPE, LANG).\n"
#endif
    "Код выхода: 0, если файл преобразован; 1 при ошибке (сообщение называет файл\n"
    "и причину, и ничего не теряется).\n";

// The line after a failure on a name that begins with "-" and names no file.
inline constexpr std::string_view kHelpHint = "quorvast: справку о запуске выводит quorvast --help";

// Returns the message for a QUORVAST_KERNEL `value` that names no kernel (`known` false) or
// one that cannot run here; `here` lists the kernels that do.
inline std::string KernelUnavailable(std::string_view value, bool known, const std::string& here) {
  const std::string named = "«" + std::string(value) + "»";
  return "QUORVAST_KERNEL: " +
         (known ? "ядро " + named + " не работает на этом процессоре или в этой сборке"
                : "нет ядра " + named) +
         "; здесь работают: " + here;
}

// The line for a run that ran out of memory.
inline constexpr std::string_view kOutOfMemory = "quorvast: недостаточно памяти; файл не изменён";

// The start of the line for a failure the program did not foresee; its what() follows.
inline constexpr std::string_view kInternalError = "quorvast: внутренняя ошибка: ";

}  // namespace qv::app_texts
