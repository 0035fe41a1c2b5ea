#include "encoding/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "encoding/decoding_hint.h"
#include "flatten/flatten.h"

namespace qv {
namespace {

// CP1251 as every system reads it: 0xA0 is a no-break space, trimmed at a line's ends and
// kept inside; 0x85 is "…", an ordinary character.
TEST(TextEncoding, Cp1251Rules) {
  const TextEncoding cp1251 = TextEncoding::ForCharset("CP1251");
  ASSERT_EQ(cp1251.kind(), TextEncoding::Kind::kSingleByte);
  EXPECT_EQ(cp1251.name(), "CP1251");
  EXPECT_EQ(cp1251.table()[0xA0], CharClass::kWhitespace);
  EXPECT_EQ(cp1251.table()[0x85], CharClass::kOrdinary);
  EXPECT_EQ(cp1251.table()[0x20], CharClass::kSpace);
  EXPECT_EQ(cp1251.table()['\r'], CharClass::kCarriageReturn);
  // "  Привет,\t\tмир\xA0" with a no-break space at the end and "…" (0x85) inside.
  const std::string text = "\xA0 \xCF\xF0\xE8\xE2\xE5\xF2,\t\t\xEC\xE8\xF0\x85\xA0\r\n\xA0z\xA0";
  EXPECT_EQ(FlattenText(text, cp1251), "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0\x85z");
  EXPECT_EQ(FlattenText("a\xA0\xA0"
                        "b",
                        cp1251),
            "a\xA0\xA0"
            "b");
}

// A piece cut from a file reads as UTF-8 when it is well-formed between the tail of a
// character at its start and the head of one at its end, and holds more than ASCII.
TEST(TextEncoding, PiecesThatLookLikeUtf8) {
  const struct {
    std::string piece;
    bool utf8;
  } cases[] = {
      {"\xD0\x98\xD0\xBC\xD1\x8F", true},   // "Имя"
      {"\xA0\xD0\x98", true},               // the tail of one character before it
      {"\x80\x80\x80\xD0\x98", true},       // a four-byte one's tail
      {"\x80\x80\x80\x80\xD0\x98", false},  // longer than any tail
      {"\xD0\x98\xE2\x82", true},           // the head of one after it
      {"\xE2\x82 \xD0\x98", false},         // a head inside the piece
      {"\xC0\xAF", false},                  // overlong
      {"\xED\xA0\x80", false},              // a surrogate
      {"plain ASCII", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeUtf8(c.piece), c.utf8) << c.piece;
}

// Whether a piece decodes in an encoding, which may cut its last character only.
TEST(TextEncoding, PiecesThatDecode) {
  const TextEncoding cp1251 = TextEncoding::ForCharset("CP1251");
  EXPECT_TRUE(DecodesIn("\xCF\xF0\xE8\xE2\xE5\xF2 \x85", cp1251));
  for (int b = 0x80; b < 0x100; ++b) {
    if (cp1251.table()[b] == CharClass::kInvalid) {  // 0x98 with glibc; none on Windows
      EXPECT_FALSE(DecodesIn(std::string("\xCF") + static_cast<char>(b) + "a", cp1251)) << b;
    }
  }
  EXPECT_TRUE(DecodesIn("\xD0\x98\xE2\x82", TextEncoding::Utf8()));
  EXPECT_FALSE(DecodesIn("\xE2\x82 ", TextEncoding::Utf8()));
  EXPECT_FALSE(DecodesIn("\xC0\xAF", TextEncoding::Utf8()));
}

TEST(TextEncoding, UnknownCharsetIsAnError) {
  EXPECT_THROW(TextEncoding::ForCharset("NO-SUCH-CHARSET-42"), std::runtime_error);
}

TEST(TextEncoding, Utf8NamesAreRecognised) {
  for (const char* name : {"UTF-8", "utf8", "Utf-8"})
    EXPECT_EQ(TextEncoding::ForCharset(name).kind(), TextEncoding::Kind::kUtf8) << name;
}

}  // namespace
}  // namespace qv
