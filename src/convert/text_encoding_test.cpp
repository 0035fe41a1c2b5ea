#include "convert/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/flatten.h"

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

TEST(TextEncoding, UnknownCharsetIsAnError) {
  EXPECT_THROW(TextEncoding::ForCharset("NO-SUCH-CHARSET-42"), std::runtime_error);
}

TEST(TextEncoding, Utf8NamesAreRecognised) {
  for (const char* name : {"UTF-8", "utf8", "Utf-8"})
    EXPECT_EQ(TextEncoding::ForCharset(name).kind(), TextEncoding::Kind::kUtf8) << name;
}

}  // namespace
}  // namespace qv
