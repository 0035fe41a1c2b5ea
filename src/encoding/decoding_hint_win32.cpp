// How to have the program read a file in another code page on Windows: the ANSI code page
// is the system's, set in the region settings.
#include <windows.h>

#include "encoding/decoding_hint.h"
#include "encoding/encoding_texts.h"

namespace qv {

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
  if (charset == "UTF-8") return encoding_texts::ProgramReadsAnsiCodePage(::GetACP());
  return encoding_texts::ProgramReadsUtf8(charset);
}

}  // namespace qv
