#include <langinfo.h>

#include "encoding/iconv_text_posix.h"
#include "encoding/locale_text.h"

namespace qv {

std::string LocaleCharset() {
  std::string codeset = nl_langinfo(CODESET);
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
      codeset == "US-ASCII" || IsUtf8Name(codeset))
    return "UTF-8";
  return codeset;
}

std::string DisplayName(const std::filesystem::path& name) {
  // Names on POSIX are bytes; they are shown as the locale decodes them.
  return EscapeControlCharacters(Utf8FromLocale(name.native()));
}

}  // namespace qv
