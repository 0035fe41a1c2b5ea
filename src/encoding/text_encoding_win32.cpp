// The system's ANSI code page as a text encoding, decoded as strictly as
// MultiByteToWideChar with MB_ERR_INVALID_CHARS decodes it.
#include <windows.h>

#include <cctype>
#include <stdexcept>

#include "encoding/locale_text.h"
#include "encoding/text_encoding.h"

namespace qv {
namespace {

// Decodes [p, p + n) as exactly one character of code page `cp`; returns its code point,
// or returns false when the bytes are invalid or hold more or less than one character.
bool DecodeOne(UINT cp, const unsigned char* p, int n, char32_t& code_point) {
  wchar_t w[4];
  const int got =
      ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCCH>(p), n, w, 4);
  if (got == 1 && (w[0] < 0xD800 || w[0] > 0xDFFF)) {
    code_point = w[0];
    return true;
  }
  if (got == 2 && w[0] >= 0xD800 && w[0] <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
    code_point = 0x10000 + ((static_cast<char32_t>(w[0]) - 0xD800) << 10) + (w[1] - 0xDC00);
    return true;
  }
  return false;
}

// Returns the code page a name stands for: "CP1251", "1251", "UTF-8"; 0 if none.
UINT CodePageOf(const std::string& name) {
  std::string folded;
  for (char c : name)
    if (c != '-' && c != '_')
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (folded == "utf8") return CP_UTF8;
  if (folded.starts_with("cp")) folded.erase(0, 2);
  if (folded.empty() || folded.size() > 5) return 0;
  for (char c : folded)
    if (c < '0' || c > '9') return 0;
  return static_cast<UINT>(std::stoul(folded));
}

}  // namespace

TextEncoding TextEncoding::ForCharset(const std::string& name) {
  const UINT cp = CodePageOf(name);
  if (cp == CP_UTF8) return Utf8();
  CPINFOEXW info;
  if (cp == 0 || !::IsValidCodePage(cp) || !::GetCPInfoExW(cp, 0, &info))
    throw std::runtime_error("the system does not know the character set " + name);
  const std::string label = "CP" + std::to_string(cp);

  std::array<CharClass, 256> table;
  bool ascii_compatible = true;
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    char32_t code_point = 0;
    if (info.MaxCharSize > 1 && ::IsDBCSLeadByteEx(cp, byte))
      table[b] = CharClass::kIncomplete;
    else if (DecodeOne(cp, &byte, 1, code_point))
      table[b] = ClassifyCodePoint(code_point);
    else
      table[b] = CharClass::kInvalid;
    if (b < 0x80 && table[b] != ClassifyCodePoint(static_cast<char32_t>(b)))
      ascii_compatible = false;
  }
  if (info.MaxCharSize == 1) return SingleByte(label, table);
  if (info.MaxCharSize == 2) {
    // A lead byte and the byte after it are one character (932, 936, 949, 950), or invalid.
    auto pair = [cp](unsigned char lead, unsigned char second) {
      const unsigned char bytes[2] = {lead, second};
      char32_t code_point = 0;
      return DecodeOne(cp, bytes, 2, code_point) ? ClassifyCodePoint(code_point)
                                                 : CharClass::kInvalid;
    };
    return MultiByte(label, std::make_shared<DoubleByteTables>(table, pair, nullptr),
                     ascii_compatible);
  }
  throw std::runtime_error("the code page " + label + " is not a single- or double-byte one");
}

TextEncoding TextEncoding::FromLocale() { return ForCharset(LocaleCharset()); }

}  // namespace qv
