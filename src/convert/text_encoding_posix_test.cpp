// The locale's character set as the default encoding, and iconv's code pages.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "convert/flatten.h"
#include "convert/locale_text.h"
#include "convert/text_encoding.h"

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
#define REQUIRE_LOCALE(scoped, name)                                         \
  if (!(scoped).ok()) {                                                      \
    if (std::getenv("CI")) FAIL() << "locale " << name << " is missing";     \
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
  EXPECT_EQ(FlattenText("\xA0\xCF\xF0\xE8\x85\xA0", enc), "\xCF\xF0\xE8\x85");
  // 0x98 has no character in CP1251.
  EXPECT_THROW(FlattenText("ok\n\x98", enc), std::runtime_error);
}

// The table comes from the code page through iconv; glibc gives 0x98 no character in
// CP1251, and 0x85 is NEL, white space, in Latin-1.
TEST(TextEncoding, SingleByteTableFollowsTheCodePage) {
  const TextEncoding cp1251 = TextEncoding::ForCharset("CP1251");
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

}  // namespace
}  // namespace qv
