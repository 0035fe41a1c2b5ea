#include "convert/text_encoding.h"

namespace qv {

CharClass ClassifyCodePoint(char32_t cp) {
  switch (cp) {
    case 0x0A:
      return CharClass::kLineFeed;
    case 0x0D:
      return CharClass::kCarriageReturn;
    case 0x09:
    case 0x20:
      return CharClass::kSpace;
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return CharClass::kWhitespace;
    default:
      break;
  }
  if (cp >= 0x2000 && cp <= 0x200A) return CharClass::kWhitespace;
  return CharClass::kOrdinary;
}

std::array<CharClass, 256> AsciiTable() {
  std::array<CharClass, 256> table;
  for (int b = 0; b < 256; ++b)
    table[b] = b < 0x80 ? ClassifyCodePoint(static_cast<char32_t>(b)) : CharClass::kInvalid;
  return table;
}

DoubleByteTables::DoubleByteTables(const std::array<CharClass, 256>& single, const PairClass& pair,
                                   std::shared_ptr<const CharDecoder> longer)
    : single_(single), pairs_(256 * 256, CharClass::kInvalid), longer_(std::move(longer)) {
  for (int lead = 0; lead < 256; ++lead) {
    if (single_[lead] != CharClass::kIncomplete) continue;
    for (int second = 0; second < 256; ++second)
      pairs_[lead * 256 + second] =
          pair(static_cast<unsigned char>(lead), static_cast<unsigned char>(second));
  }
}

DecodedChar DoubleByteTables::Next(const unsigned char* p, const unsigned char* end) const {
  const CharClass alone = single_[p[0]];
  if (alone != CharClass::kIncomplete)
    return {alone, static_cast<std::uint8_t>(alone == CharClass::kInvalid ? 0 : 1)};
  if (end - p < 2) return {CharClass::kIncomplete, 0};
  const CharClass both = pairs_[p[0] * 256 + p[1]];
  if (both == CharClass::kIncomplete)
    return longer_ ? longer_->Next(p, end) : DecodedChar{CharClass::kInvalid, 0};
  return {both, static_cast<std::uint8_t>(both == CharClass::kInvalid ? 0 : 2)};
}

TextEncoding TextEncoding::Utf8() {
  TextEncoding e(Kind::kUtf8, "UTF-8");
  e.table_ = AsciiTable();
  return e;
}

TextEncoding TextEncoding::SingleByte(std::string name, const std::array<CharClass, 256>& table) {
  TextEncoding e(Kind::kSingleByte, std::move(name));
  e.table_ = table;
  e.ascii_compatible_ = false;
  return e;
}

TextEncoding TextEncoding::MultiByte(std::string name, std::shared_ptr<const CharDecoder> decoder,
                                     bool ascii_compatible) {
  TextEncoding e(Kind::kMultiByte, std::move(name));
  e.decoder_ = std::move(decoder);
  e.ascii_compatible_ = ascii_compatible;
  if (ascii_compatible) e.table_ = AsciiTable();
  return e;
}

}  // namespace qv
