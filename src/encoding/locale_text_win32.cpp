// The system's ANSI code page and file names as UTF-8, on Windows.
#include <windows.h>

#include "encoding/locale_text.h"
#include "encoding/wide_text_win32.h"

namespace qv {

std::string LocaleCharset() { return "CP" + std::to_string(::GetACP()); }

// Names on Windows are UTF-16, whatever the code page.
std::string DisplayName(const std::filesystem::path& name) {
  return EscapeControlCharacters(Utf8FromWide(name.native()));
}

}  // namespace qv
