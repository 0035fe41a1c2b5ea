#include "convert/text_encoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "convert/flatten.h"
#include "convert/locale_text.h"

namespace qv {
namespace {

// Switches the C locale for one test and back.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_;
};

// Skips a test whose locale this machine lacks, except in CI, which generates it.
#define REQUIRE_LOCALE(scoped, name)                                        \
  if (!(scoped).ok()) {                                                     \
    if (std::getenv("CI")) FAIL() << "locale " << name << " is missing";    \
    GTEST_SKIP() << "locale " << name << " is missing (localedef makes it)"; \
  }

TEST(TextEncoding, PlainCLocaleIsUtf8) {
  ScopedLocale c("C");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(LocaleCharset(), "UTF-8");
  EXPECT_EQ(TextEncoding::FromLocale().kind(), TextEncoding::Kind::kUtf8);
}

TEST(TextEncoding, Cp1251UnderItsLocale) {
  ScopedLocale ru("ru_RU.CP1251");
  REQUIRE_LOCALE(ru, "ru_RU.CP1251");
  const TextEncoding enc = TextEncoding::FromLocale();
  ASSERT_EQ(enc.kind(), TextEncoding::Kind::kSingleByte);
  EXPECT_EQ(enc.name(), "CP1251");
  // "  Привет,\t\tмир\xA0" with a no-break space at the end and "…" (0x85) inside.
  const std::string text = "\xA0 \xCF\xF0\xE8\xE2\xE5\xF2,\t\t\xEC\xE8\xF0\x85\xA0\r\n\xA0z\xA0";
  EXPECT_EQ(FlattenText(text, enc), "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0\x85z");
  // 0x98 has no character in CP1251.
  EXPECT_THROW(FlattenText("ok\n\x98", enc), std::runtime_error);
}

TEST(TextEncoding, SingleByteTableFollowsTheCodePage) {
  const TextEncoding cp1251 = TextEncoding::ForCharset("CP1251");
  EXPECT_EQ(cp1251.table()[0xA0], CharClass::kWhitespace);
  EXPECT_EQ(cp1251.table()[0x85], CharClass::kOrdinary);
  EXPECT_EQ(cp1251.table()[0x98], CharClass::kInvalid);
  const TextEncoding latin1 = TextEncoding::ForCharset("ISO-8859-1");
  EXPECT_EQ(latin1.table()[0x85], CharClass::kWhitespace);  // NEL in Latin-1
  EXPECT_EQ(latin1.table()[0xA0], CharClass::kWhitespace);
  EXPECT_EQ(latin1.table()[0x20], CharClass::kSpace);
  EXPECT_EQ(latin1.table()['\r'], CharClass::kCarriageReturn);
}

TEST(TextEncoding, MultiByteCodePageThroughIconv) {
  const TextEncoding euc = TextEncoding::ForCharset("EUC-JP");
  ASSERT_EQ(euc.kind(), TextEncoding::Kind::kMultiByte);
  EXPECT_TRUE(euc.ascii_compatible());
  // U+3000 (A1 A1) is trimmed at the ends; 日本 (C6 FC CB DC) is kept byte for byte.
  EXPECT_EQ(FlattenText("\xA1\xA1\xC6\xFC  \xCB\xDC\xA1\xA1\n", euc), "\xC6\xFC \xCB\xDC");
  EXPECT_THROW(FlattenText("a\n\xC6", euc), std::runtime_error);  // cut off at the end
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
