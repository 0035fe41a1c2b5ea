// The ANSI code page as the default encoding, decoded as Windows decodes it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "convert/flatten.h"
#include "convert/locale_text.h"
#include "convert/text_encoding.h"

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

}  // namespace
}  // namespace qv
