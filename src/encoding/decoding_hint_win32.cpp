// How to have the program read a file in another code page on Windows: the ANSI code page
// is the system's, set in the region settings.
#include <windows.h>

#include "encoding/decoding_hint.h"

namespace qv {
namespace {

// Where the region settings keep the switch of the ANSI code page to UTF-8.
constexpr char kUtf8Switch[] =
    "«Бета-версия: Использовать Юникод (UTF-8) для поддержки языка во всем мире» (Панель "
    "управления, «Региональные стандарты», вкладка «Дополнительно», «Изменить язык системы»)";

}  // namespace

std::string LegacyCharset() {
  if (::GetACP() != CP_UTF8) return {};
  // The system locale's own ANSI code page, which the switch to UTF-8 set aside.
  wchar_t digits[8] = {};
  if (::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, digits, 8) <= 0)
    return {};
  const unsigned long code_page = std::wcstoul(digits, nullptr, 10);
  if (code_page == 0 || code_page == CP_UTF8) return {};
  return "CP" + std::to_string(code_page);
}

std::string HowToReadIn(const std::string& charset, const std::filesystem::path&) {
  if (charset == "UTF-8")
    return "программа читает файлы в кодовой странице ANSI системы (CP" +
           std::to_string(::GetACP()) + "); сохраните файл в ней или включите " + kUtf8Switch;
  return "программа читает UTF-8, так как в системе включено " + std::string(kUtf8Switch) +
         "; чтобы она читала " + charset + ", снимите этот флажок или сохраните файл в UTF-8";
}

}  // namespace qv
