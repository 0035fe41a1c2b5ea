// The locale's character set as the default encoding, and iconv's code pages.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoding/locale_text.h"
#include "encoding/text_encoding.h"
#include "flatten/flatten.h"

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

// What iconv makes of a whole text: the code points, and where and why it stopped.
struct WholeDecoding {
  std::u32string code_points;
  std::size_t decoded = 0;  // bytes decoded before the stop
  bool refused = false;     // stopped at an invalid sequence
  bool cut_off = false;     // stopped at a character cut off at the end
};

WholeDecoding IconvWhole(const std::string& charset, const std::string& text) {
  iconv_t cd = iconv_open("UTF-32LE", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv for " + charset);
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* o = out.data();
  std::size_t o_left = out.size();
  WholeDecoding d;
  if (iconv(cd, &in, &in_left, &o, &o_left) == static_cast<std::size_t>(-1)) {
    d.refused = errno == EILSEQ;
    d.cut_off = errno == EINVAL;
  }
  iconv_close(cd);
  d.decoded = text.size() - in_left;
  for (const char* c = out.data(); c + 4 <= o; c += 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(c);
    d.code_points += static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
  }
  return d;
}

// Encodes code point `cp` in `charset` with iconv; empty when the charset lacks it.
std::string IconvEncode(const std::string& charset, char32_t cp) {
  iconv_t cd = iconv_open(charset.c_str(), "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv for " + charset);
  unsigned char in_bytes[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                               static_cast<unsigned char>(cp >> 16),
                               static_cast<unsigned char>(cp >> 24)};
  char* in = reinterpret_cast<char*>(in_bytes);
  std::size_t in_left = 4;
  char out[16];
  char* o = out;
  std::size_t o_left = sizeof out;
  const bool ok = iconv(cd, &in, &in_left, &o, &o_left) != static_cast<std::size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &o, &o_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  return ok ? std::string(out, o) : std::string();
}

// Returns random text of about `chars` characters of `charset`: ASCII with its white space,
// the ideographic and no-break spaces, kana, hanzi, hangul and code points beyond the BMP
// where the charset has them; with a byte replaced, or a character cut off at the end, now
// and then.
std::string RandomText(const std::string& charset, std::mt19937& rng, int chars) {
  static const char32_t kFixed[] = {' ',    '\t', '\n',   '\r', 'a',    '\\',  '~',
                                    0x3000, 0xA0, 0x2003, 0x85, 0x2028, 0x3001};
  struct Range {
    char32_t from, to;
  };
  static const Range kRanges[] = {{0x21, 0x7E},       {0x3041, 0x30FF}, {0x4E00, 0x9FFF},
                                  {0xAC00, 0xD7A3},   {0xFF61, 0xFF9F}, {0x80, 0xFFFF},
                                  {0x10000, 0x10FFFF}};
  std::uniform_int_distribution<int> pick(0, 99);
  std::string text;
  for (int i = 0; i < chars; ++i) {
    const int what = pick(rng);
    char32_t cp;
    if (what < 30) {
      cp = kFixed[static_cast<std::size_t>(pick(rng)) % std::size(kFixed)];
    } else {
      const Range& r = kRanges[static_cast<std::size_t>(what) % std::size(kRanges)];
      cp = std::uniform_int_distribution<char32_t>(r.from, r.to)(rng);
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    text += IconvEncode(charset, cp);
  }
  const int damage = pick(rng);
  if (!text.empty() && damage < 40) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng);
    text[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
  } else if (damage < 60) {
    text += IconvEncode(charset, 0x3000)[0];  // the lead byte of a character cut off
  }
  return text;
}

// A double-byte code page split by its tables gives the characters iconv gives, of the
// same classes, and stops where iconv stops: on random text of each code page, valid and
// damaged, four-byte GB18030 characters and SHIFT_JIS's yen sign at 0x5C among them.
TEST(TextEncoding, DoubleByteTablesDecodeAsIconvDoes) {
  for (const char* charset : {"SHIFT_JIS", "GB18030", "EUC-KR", "BIG5", "EUC-JP"}) {
    SCOPED_TRACE(charset);
    const TextEncoding enc = TextEncoding::ForCharset(charset);
    ASSERT_EQ(enc.kind(), TextEncoding::Kind::kMultiByte);
    EXPECT_TRUE(enc.ascii_compatible());
    std::mt19937 rng(7);
    int refused = 0, cut_off = 0, whole = 0;
    for (int round = 0; round < 1000; ++round) {
      const std::string text = RandomText(charset, rng, 40);
      const WholeDecoding expected = IconvWhole(charset, text);
      const auto* p = reinterpret_cast<const unsigned char*>(text.data());
      const auto* const begin = p;
      const auto* const end = p + text.size();
      std::vector<CharClass> classes;
      CharClass stop = CharClass::kOrdinary;
      while (p < end) {
        const DecodedChar c = enc.decoder()->Next(p, end);
        if (c.cls == CharClass::kInvalid || c.cls == CharClass::kIncomplete) {
          stop = c.cls;
          break;
        }
        classes.push_back(c.cls);
        p += c.length;
      }
      ASSERT_EQ(static_cast<std::size_t>(p - begin), expected.decoded) << round;
      ASSERT_EQ(stop == CharClass::kInvalid, expected.refused) << round;
      ASSERT_EQ(stop == CharClass::kIncomplete, expected.cut_off) << round;
      ASSERT_EQ(classes.size(), expected.code_points.size()) << round;
      for (std::size_t i = 0; i < classes.size(); ++i)
        ASSERT_EQ(classes[i], ClassifyCodePoint(expected.code_points[i])) << round << " " << i;
      refused += expected.refused;
      cut_off += expected.cut_off;
      whole += !expected.refused && !expected.cut_off;
    }
    // Each way of ending came up often enough to have been compared.
    EXPECT_GT(refused, 50);
    EXPECT_GT(cut_off, 100);
    EXPECT_GT(whole, 250);
  }
}

// White space of a double-byte code page is trimmed at a line's ends and kept inside it,
// in its two-byte form and in GB18030's four-byte one.
TEST(TextEncoding, DoubleByteWhiteSpace) {
  struct Case {
    const char* charset;
    std::string text, flat;
  } cases[] = {
      // U+3000 in each; 日本 in SHIFT_JIS holds 0x5C as a trail byte (表 is 95 5C).
      {"SHIFT_JIS", "\x81\x40\x95\x5C \x81\x40\x93\xFA\x81\x40\r\n\\~",
       "\x95\x5C \x81\x40\x93\xFA\\~"},
      {"GB18030", "\xA1\xA1\xC4\xE3\xA1\xA1\xBA\xC3\xA1\xA1\n", "\xC4\xE3\xA1\xA1\xBA\xC3"},
      // U+00A0 and U+2003 are four bytes long in GB18030; U+1F600 too, and is text.
      {"GB18030", "\x81\x30\x84\x32x\x81\x36\xA3\x39y\x81\x30\x84\x32\n\x94\x39\xFC\x36",
       "x\x81\x36\xA3\x39y\x94\x39\xFC\x36"},
      {"EUC-KR", "\xA1\xA1\xC7\xD1  \xB1\xDB\xA1\xA1", "\xC7\xD1 \xB1\xDB"},
      {"BIG5", "\xA1\x40\xA4\xA4\xA1\x40\xA4\xE5\xA1\x40\r", "\xA4\xA4\xA1\x40\xA4\xE5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    EXPECT_EQ(FlattenText(c.text, TextEncoding::ForCharset(c.charset)), c.flat);
  }
}

}  // namespace
}  // namespace qv
