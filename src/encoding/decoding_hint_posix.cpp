// How to have the program read a file in another character set on POSIX systems: run it in
// a locale of that character set.
#include <locale.h>
#include <clocale>
#include <cstring>

#include "encoding/decoding_hint.h"
#include "encoding/encoding_texts.h"
#include "encoding/locale_text.h"

namespace qv {
namespace {

// A language's character set before UTF-8, and the locale of it.
struct Legacy {
  const char* language;  // as locale names begin: "ru"
  const char* charset;   // as iconv and localedef name it
  const char* locale;    // the locale name with that character set
  const char* charmap;   // localedef's name for it, with its options
};

// The legacy character sets of the languages whose users meet them most; any other
// language, and the plain C locale, gets the Russian one, the program being Russian.
constexpr Legacy kLegacies[] = {
    {"ru", "CP1251", "ru_RU.CP1251", "-i ru_RU -f CP1251"},
    {"uk", "CP1251", "uk_UA.CP1251", "-i uk_UA -f CP1251"},
    {"be", "CP1251", "be_BY.CP1251", "-i be_BY -f CP1251"},
    {"bg", "CP1251", "bg_BG.CP1251", "-i bg_BG -f CP1251"},
    {"ja", "SHIFT_JIS", "ja_JP.SJIS", "-c -i ja_JP -f SHIFT_JIS"},
    {"ko", "EUC-KR", "ko_KR.EUC-KR", "-i ko_KR -f EUC-KR"},
    {"zh_TW", "BIG5", "zh_TW.BIG5", "-i zh_TW -f BIG5"},
    {"zh", "GB18030", "zh_CN.GB18030", "-i zh_CN -f GB18030"},
};

// Returns the name of the locale the program runs in (LC_CTYPE), "C" if none.
std::string LocaleName() {
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  return name ? name : "C";
}

// Returns the legacy entry for the running locale's language.
const Legacy& LegacyOfLocale() {
  const std::string name = LocaleName();
  for (const Legacy& legacy : kLegacies) {
    const std::size_t n = std::strlen(legacy.language);
    if (name.compare(0, n, legacy.language) == 0 &&
        (name.size() == n || std::strchr("_.@", name[n]) != nullptr))
      return legacy;
  }
  return kLegacies[0];
}

// Returns whether the system has the locale `name`.
bool HasLocale(const std::string& name) {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), nullptr);
  if (locale == nullptr) return false;
  ::freelocale(locale);
  return true;
}

// Returns the UTF-8 locale of the running locale's language and territory ("ru_RU.UTF-8"
// for "ru_RU.CP1251") where the system has it, else C.UTF-8.
std::string Utf8Locale() {
  const std::string name = LocaleName();
  const std::string utf8 = name.substr(0, name.find_first_of(".@")) + ".UTF-8";
  return name.find('_') < name.find_first_of(".@") && HasLocale(utf8) ? utf8 : "C.UTF-8";
}

// Returns the command that runs the program in locale `locale` on `file`.
std::string Command(const std::string& locale, const std::filesystem::path& file) {
  return "LC_ALL=" + locale + " quorvast \"" + DisplayName(file) + "\"";
}

}  // namespace

std::string LegacyCharset() { return LegacyOfLocale().charset; }

std::string HowToReadIn(const std::string& charset, const std::filesystem::path& file) {
  if (charset == "UTF-8") {
    return encoding_texts::RunInUtf8Locale(Command(Utf8Locale(), file));
  }
  const Legacy& legacy = LegacyOfLocale();
  std::string advice = encoding_texts::RunInLegacyLocale(Command(legacy.locale, file));
  if (!HasLocale(legacy.locale))
    advice += encoding_texts::NoSuchLocale(legacy.charmap, legacy.locale);
  return advice;
}

}  // namespace qv
