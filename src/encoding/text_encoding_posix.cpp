// The locale's character set as a text encoding, decoded with iconv.
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "encoding/iconv_text_posix.h"
#include "encoding/locale_text.h"
#include "encoding/text_encoding.h"

namespace qv {
namespace {

// An open iconv descriptor from a character set to UTF-32LE.
class IconvToUtf32 {
 public:
  explicit IconvToUtf32(const std::string& charset) : cd_(iconv_open("UTF-32LE", charset.c_str())) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error("the system does not know the character set " + charset);
  }
  ~IconvToUtf32() { iconv_close(cd_); }
  IconvToUtf32(const IconvToUtf32&) = delete;
  IconvToUtf32& operator=(const IconvToUtf32&) = delete;

  // The outcome of decoding a byte range that should hold one character.
  enum class Outcome { kChar, kIncomplete, kInvalid };

  // Decodes [p, p + n) as one whole character; sets `cp` to its first code point.
  Outcome DecodeOne(const unsigned char* p, size_t n, char32_t& cp) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
    size_t in_left = n;
    unsigned char out[64];
    char* o = reinterpret_cast<char*>(out);
    size_t o_left = sizeof out;
    size_t r = iconv(cd_, &in, &in_left, &o, &o_left);
    if (r == static_cast<size_t>(-1)) {
      if (errno == EINVAL) return Outcome::kIncomplete;
      if (errno != E2BIG) return Outcome::kInvalid;
    }
    if (in_left != 0) return Outcome::kInvalid;  // more than one character: not a single one
    size_t produced = sizeof out - o_left;
    cp = produced >= 4 ? static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                               static_cast<char32_t>(out[3]) << 24)
                       : 0xFFFF;  // a shift sequence: no character of its own
    return Outcome::kChar;
  }

 private:
  iconv_t cd_;
};

// Splits text of a multi-byte character set into characters, one iconv call per length
// from `shortest` on.
class IconvDecoder : public CharDecoder {
 public:
  IconvDecoder(const std::string& charset, std::size_t shortest)
      : iconv_(charset), shortest_(shortest) {}

  DecodedChar Next(const unsigned char* p, const unsigned char* end) const override {
    constexpr size_t kLongest = 16;
    size_t avail = static_cast<size_t>(end - p);
    for (size_t n = shortest_; n <= kLongest && n <= avail; ++n) {
      char32_t cp = 0;
      switch (iconv_.DecodeOne(p, n, cp)) {
        case IconvToUtf32::Outcome::kChar:
          return {ClassifyCodePoint(cp), static_cast<std::uint8_t>(n)};
        case IconvToUtf32::Outcome::kInvalid:
          return {CharClass::kInvalid, 0};
        case IconvToUtf32::Outcome::kIncomplete:
          break;
      }
    }
    return {avail < kLongest ? CharClass::kIncomplete : CharClass::kInvalid, 0};
  }

 private:
  IconvToUtf32 iconv_;
  std::size_t shortest_;
};

// Returns the class iconv gives the bytes [p, p + n) as one character: kIncomplete when
// they are only the start of one.
CharClass ClassOf(const IconvToUtf32& iconv, const unsigned char* p, std::size_t n) {
  char32_t cp = 0;
  switch (iconv.DecodeOne(p, n, cp)) {
    case IconvToUtf32::Outcome::kChar:
      return ClassifyCodePoint(cp);
    case IconvToUtf32::Outcome::kIncomplete:
      return CharClass::kIncomplete;
    case IconvToUtf32::Outcome::kInvalid:
      break;
  }
  return CharClass::kInvalid;
}

}  // namespace

TextEncoding TextEncoding::ForCharset(const std::string& name) {
  if (IsUtf8Name(name)) return Utf8();
  IconvToUtf32 probe(name);
  std::array<CharClass, 256> table;
  bool multi_byte = false;
  bool ascii_compatible = true;
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    table[b] = ClassOf(probe, &byte, 1);
    if (table[b] == CharClass::kIncomplete) multi_byte = true;
    // What the flattening rules see of a byte below 0x80 is its class: SHIFT_JIS's yen
    // sign at 0x5C is ordinary text, as the backslash is elsewhere.
    if (b < 0x80 && table[b] != ClassifyCodePoint(static_cast<char32_t>(b)))
      ascii_compatible = false;
  }
  if (!multi_byte) return SingleByte(name, table);
  auto pair = [&probe](unsigned char lead, unsigned char second) {
    const unsigned char bytes[2] = {lead, second};
    return ClassOf(probe, bytes, 2);
  };
  // Characters longer than two bytes (GB18030's four-byte form) are rare: iconv decodes them.
  auto tables =
      std::make_shared<DoubleByteTables>(table, pair, std::make_shared<IconvDecoder>(name, 3));
  return MultiByte(name, std::move(tables), ascii_compatible);
}

TextEncoding TextEncoding::FromLocale() { return ForCharset(LocaleCharset()); }

}  // namespace qv
