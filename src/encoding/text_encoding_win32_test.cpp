// The ANSI code page as the default encoding, decoded as Windows decodes it.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/locale_text.h"
#include "encoding/text_encoding.h"
#include "flatten/flatten.h"

namespace qv {
namespace {

TEST(TextEncoding, AnsiCodePageIsTheDefault) {
  const UINT acp = ::GetACP();
  EXPECT_EQ(LocaleCharset(), "CP" + std::to_string(acp));
  const TextEncoding enc = TextEncoding::FromLocale();
  EXPECT_EQ(enc.name(), acp == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(acp));
}

TEST(TextEncoding, CodePageNames) {
  EXPECT_EQ(TextEncoding::ForCharset("1251").name(), "CP1251");
  EXPECT_EQ(TextEncoding::ForCharset("cp1251").name(), "CP1251");
  EXPECT_EQ(TextEncoding::ForCharset("CP65001").kind(), TextEncoding::Kind::kUtf8);
  for (const char* name : {"CP", "CP12a", "CP99999", "KOI8-R"})
    EXPECT_THROW(TextEncoding::ForCharset(name), std::runtime_error) << name;
}

// Windows gives every byte of CP1251 a character, 0x98 as U+0098: nothing is refused.
TEST(TextEncoding, Cp1251RefusesNoByte) {
  const TextEncoding cp1251 = TextEncoding::ForCharset("CP1251");
  for (int b = 0; b < 256; ++b) EXPECT_NE(cp1251.table()[b], CharClass::kInvalid) << b;
  EXPECT_EQ(cp1251.table()[0x98], CharClass::kOrdinary);
  EXPECT_EQ(FlattenText("ok\r\n\x98 \r\n", cp1251), "ok\x98");
}

// The table is the code page's own: in CP437, 0xFF is the no-break space.
TEST(TextEncoding, SingleByteTableFollowsTheCodePage) {
  const TextEncoding cp437 = TextEncoding::ForCharset("CP437");
  ASSERT_EQ(cp437.kind(), TextEncoding::Kind::kSingleByte);
  EXPECT_EQ(cp437.table()[0xFF], CharClass::kWhitespace);
  EXPECT_EQ(cp437.table()[0xA0], CharClass::kOrdinary);  // "á"
  EXPECT_EQ(FlattenText("\xFF\xA0\xFF\xA0\xFF", cp437), "\xA0\xFF\xA0");
}

// CP932, a double-byte code page: a lead byte and its trail byte are one character.
TEST(TextEncoding, Cp932ThroughWindows) {
  const TextEncoding cp932 = TextEncoding::ForCharset("CP932");
  ASSERT_EQ(cp932.kind(), TextEncoding::Kind::kMultiByte);
  EXPECT_TRUE(cp932.ascii_compatible());
  // U+3000 (81 40) is trimmed at the ends; 日本 (93 FA 96 7B) is kept byte for byte, and so
  // is the half-width katakana ｱ (B1), a character of one byte.
  EXPECT_EQ(FlattenText("\x81\x40\x93\xFA  \x96\x7B\xB1\x81\x40\r\n \x81\x40z", cp932),
            "\x93\xFA \x96\x7B\xB1z");
  // 0x5C after a lead byte is a trail byte, not a backslash.
  EXPECT_EQ(FlattenText("\x95\x5C \n", cp932), "\x95\x5C");
  struct Bad {
    const char* what;
    std::string text;
  } bad[] = {
      {"a lead byte with a space after it", "a\n\x81\x20"},
      {"a lead byte cut off at the end", "a\n\x93"},
      {"a byte with no character", "a\n\xA0"},
  };
  for (const Bad& b : bad) EXPECT_THROW(FlattenText(b.text, cp932), std::runtime_error) << b.what;
}

// Returns whether Windows decodes all of `text` in code page `cp`, strictly; `units` gets
// the UTF-16 units.
bool WindowsDecodes(UINT cp, const std::string& text, std::wstring& units) {
  units.assign(text.size() + 1, L'\0');
  const int got =
      ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                            units.data(), static_cast<int>(units.size()));
  units.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return got > 0 || text.empty();
}

// Returns random text of code page `cp`: ASCII with its white space, the ideographic space,
// kana, hanzi and hangul where the code page has them; with a byte replaced, or a lead byte
// left at the end, now and then.
std::string RandomText(UINT cp, std::mt19937& rng, int chars) {
  static const wchar_t kFixed[] = {L' ', L'\t', L'\n', L'\r', L'a', L'\\', L'~', 0x3000, 0x3001};
  struct Range {
    wchar_t from, to;
  };
  static const Range kRanges[] = {{0x21, 0x7E},     {0x3041, 0x30FF}, {0x4E00, 0x9FFF},
                                  {0xAC00, 0xD7A3}, {0xFF61, 0xFF9F}, {0x80, 0xD7FF}};
  std::uniform_int_distribution<int> pick(0, 99);
  std::string text;
  for (int i = 0; i < chars; ++i) {
    const int what = pick(rng);
    wchar_t w;
    if (what < 30) {
      w = kFixed[static_cast<std::size_t>(pick(rng)) % std::size(kFixed)];
    } else {
      const Range& r = kRanges[static_cast<std::size_t>(what) % std::size(kRanges)];
      w = static_cast<wchar_t>(std::uniform_int_distribution<int>(r.from, r.to)(rng));
    }
    char bytes[8];
    BOOL defaulted = FALSE;
    const int n = ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, &w, 1, bytes, sizeof bytes,
                                        nullptr, &defaulted);
    if (n > 0 && !defaulted) text.append(bytes, static_cast<std::size_t>(n));
  }
  const int damage = pick(rng);
  if (!text.empty() && damage < 40) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng);
    text[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
  } else if (damage < 60) {
    for (int b = 0x81; b < 0x100; ++b)
      if (::IsDBCSLeadByteEx(cp, static_cast<BYTE>(b))) {
        text += static_cast<char>(b);  // a character cut off
        break;
      }
  }
  return text;
}

// Each double-byte code page split by its tables takes exactly the texts Windows takes,
// as characters of the classes Windows gives them, and stops only where Windows would.
TEST(TextEncoding, DoubleByteTablesDecodeAsWindowsDoes) {
  for (UINT cp : {932u, 936u, 949u, 950u}) {
    SCOPED_TRACE(cp);
    const TextEncoding enc = TextEncoding::ForCharset(std::to_string(cp));
    ASSERT_EQ(enc.kind(), TextEncoding::Kind::kMultiByte);
    EXPECT_TRUE(enc.ascii_compatible());
    std::mt19937 rng(cp);
    int refused = 0, whole = 0;
    for (int round = 0; round < 1000; ++round) {
      const std::string text = RandomText(cp, rng, 40);
      const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
      const auto* const end = begin + text.size();
      const auto* p = begin;
      std::vector<CharClass> classes;
      while (p < end) {
        const DecodedChar c = enc.decoder()->Next(p, end);
        if (c.cls == CharClass::kInvalid || c.cls == CharClass::kIncomplete) break;
        classes.push_back(c.cls);
        p += c.length;
      }
      std::wstring units;
      const bool windows_takes_it = WindowsDecodes(cp, text, units);
      ASSERT_EQ(p == end, windows_takes_it) << round;
      if (windows_takes_it) {
        ++whole;
        ASSERT_EQ(classes.size(), units.size()) << round;
        for (std::size_t i = 0; i < units.size(); ++i)
          ASSERT_EQ(classes[i], ClassifyCodePoint(units[i])) << round << " " << i;
      } else {
        ++refused;
        // What comes before the stop is text Windows takes.
        const std::string before(text, 0, static_cast<std::size_t>(p - begin));
        ASSERT_TRUE(WindowsDecodes(cp, before, units)) << round;
      }
    }
    EXPECT_GT(refused, 150);
    EXPECT_GT(whole, 250);
  }
}

}  // namespace
}  // namespace qv
