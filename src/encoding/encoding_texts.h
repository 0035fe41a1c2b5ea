// Every text of the encoding layer, in UTF-8: the hints a refusal of text that does not
// decode adds about the bytes, and how to have the program read them (on each platform).
#pragma once

#include <string>
#include <string_view>

namespace qv::encoding_texts {

// The hint for bytes that hold NUL.
inline constexpr std::string_view kNotText = "похоже, это не текстовый файл";

// Returns the hint for bytes that read in `charset`, followed by `how`, what to do about it.
inline std::string LooksEncodedIn(std::string_view charset, const std::string& how) {
  return "похоже, файл в кодировке " + std::string(charset) + "; " + how;
}

// POSIX: how to run the program in a UTF-8 locale, `command` the command that does.
inline std::string RunInUtf8Locale(const std::string& command) {
  return "чтобы программа прочла его, запустите её в локали UTF-8: " + command;
}

// POSIX: how to run the program in the legacy encoding's locale, `command` the command.
inline std::string RunInLegacyLocale(const std::string& command) {
  return "чтобы программа прочла его, запустите её в локали этой кодировки: " + command;
}

// POSIX: what follows RunInLegacyLocale when the system lacks `locale`, of character map
// `charmap`: how to make it.
inline std::string NoSuchLocale(const std::string& charmap, const std::string& locale) {
  return std::string(" (такой локали в системе нет: её создаёт от root команда localedef ") +
         charmap + " " + locale + ")";
}

// Windows: where the region settings keep the switch of the ANSI code page to UTF-8.
inline constexpr char kUtf8Switch[] =
    "«Бета-версия: Использовать Юникод (UTF-8) для поддержки языка во всем мире» (Панель "
    "управления, «Региональные стандарты», вкладка «Дополнительно», «Изменить язык системы»)";

// Windows: what the program reads, the ANSI code page `code_page`, and how to have it read
// UTF-8.
inline std::string ProgramReadsAnsiCodePage(unsigned code_page) {
  return "программа читает файлы в кодовой странице ANSI системы (CP" + std::to_string(code_page) +
         "); сохраните файл в ней или включите " + kUtf8Switch;
}

// Windows: why the program reads UTF-8, and how to have it read `charset`.
inline std::string ProgramReadsUtf8(const std::string& charset) {
  return "программа читает UTF-8, так как в системе включено " + std::string(kUtf8Switch) +
         "; чтобы она читала " + charset + ", снимите этот флажок или сохраните файл в UTF-8";
}

}  // namespace qv::encoding_texts
