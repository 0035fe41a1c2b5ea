#include "encoding/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <type_traits>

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

DecodedChar DecodeUtf8(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {ClassifyCodePoint(b0), 1};
  // The lead byte fixes the length and the range of the second byte; the range excludes
  // overlong forms (C0, C1, E0 80-9F, F0 80-8F), surrogates (ED A0-BF) and values past
  // U+10FFFF (F4 90-BF, F5-FF).
  int length;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 < 0xC2) return {CharClass::kInvalid, 0};
  if (b0 < 0xE0) {
    length = 2;
  } else if (b0 < 0xF0) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 < 0xF5) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {CharClass::kInvalid, 0};
  }
  const std::ptrdiff_t avail = end - p;
  if (avail >= 2 && (p[1] < lo || p[1] > hi)) return {CharClass::kInvalid, 0};
  for (int i = 2; i < length && i < avail; ++i)
    if ((p[i] & 0xC0) != 0x80) return {CharClass::kInvalid, 0};
  if (avail < length) return {CharClass::kIncomplete, 0};
  char32_t cp;
  if (length == 2) {
    cp = (b0 & 0x1F) << 6 | (p[1] & 0x3F);
  } else if (length == 3) {
    cp = (b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
  } else {
    return {CharClass::kOrdinary, 4};  // no white space lies above U+FFFF
  }
  return {ClassifyCodePoint(cp), static_cast<std::uint8_t>(length)};
}

std::array<CharClass, 256> AsciiTable() {
  std::array<CharClass, 256> table;
  for (int b = 0; b < 256; ++b)
    table[b] = b < 0x80 ? ClassifyCodePoint(static_cast<char32_t>(b)) : CharClass::kInvalid;
  return table;
}

const unsigned char* CharDecoder::TextRun(const unsigned char* p, const unsigned char* end,
                                          char* out) const {
  const unsigned char* const from = p;
  while (p < end && *p >= 0x80) {
    const DecodedChar c = Next(p, end);
    if (c.cls != CharClass::kOrdinary) break;
    p += c.length;
  }
  std::memcpy(out, from, static_cast<std::size_t>(p - from));
  return p;
}

DoubleByteTables::DoubleByteTables(const std::array<CharClass, 256>& single, const PairClass& pair,
                                   std::shared_ptr<const CharDecoder> longer)
    : single_(single), pairs_(256 * 256), steps_(256 * 256), longer_(std::move(longer)) {
  for (int first = 0; first < 256; ++first) {
    const CharClass alone = single_[first];
    for (int second = 0; second < 256; ++second) {
      DecodedChar& c = pairs_[first * 256 + second];
      if (alone != CharClass::kIncomplete) {
        c = {alone, static_cast<std::uint8_t>(alone == CharClass::kInvalid ? 0 : 1)};
      } else {
        const CharClass both =
            pair(static_cast<unsigned char>(first), static_cast<unsigned char>(second));
        c = {both, static_cast<std::uint8_t>(
                       both == CharClass::kInvalid || both == CharClass::kIncomplete ? 0 : 2)};
      }
      std::uint8_t& step = steps_[first * 256 + second];
      if (c.cls == CharClass::kOrdinary)
        step = static_cast<std::uint8_t>(kText | c.length | (first < 0x80 ? kAsciiText : 0));
      else if (first == ' ')
        step = kSpaceStep;
    }
  }
}

DecodedChar DoubleByteTables::Next(const unsigned char* p, const unsigned char* end) const {
  if (end - p < 2) {
    const CharClass alone = single_[p[0]];
    return {alone, static_cast<std::uint8_t>(
                       alone == CharClass::kInvalid || alone == CharClass::kIncomplete ? 0 : 1)};
  }
  const DecodedChar c = pairs_[p[0] * 256 + p[1]];
  if (c.cls != CharClass::kIncomplete) return c;
  return longer_ ? longer_->Next(p, end) : DecodedChar{CharClass::kInvalid, 0};
}

const unsigned char* DoubleByteTables::TextRun(const unsigned char* p, const unsigned char* end,
                                               char* out) const {
  if (*p < 0x80) return p;
  const unsigned char* const from = p;
  const unsigned char* text_end = p;  // just after the last ordinary character
  // Copies the `n` bytes at p to their place in the output in one move of a fixed size; a
  // byte copied past the character is written over by the next one, or lies past the run.
  auto copy = [&](auto n) { std::memcpy(out + (p - from), p, n); };
  int single_steps = 4;  // characters taken one at a time since four were tried
  while (end - p >= 2) {
    if (single_steps >= 4 && end - p >= 8) {
      // Four two-byte characters at once, the four lookups not waiting for each other; where
      // that fails, the next four go two or one at a time before it is tried again.
      single_steps = 0;
      if ((steps_[p[0] * 256 + p[1]] & steps_[p[2] * 256 + p[3]] & steps_[p[4] * 256 + p[5]] &
           steps_[p[6] * 256 + p[7]]) == kTwoByteText) {
        copy(std::integral_constant<std::size_t, 8>());
        p += 8;
        text_end = p;
        single_steps = 4;
        continue;
      }
    }
    const std::uint8_t step = steps_[p[0] * 256 + p[1]];
    if (end - p >= 4 && (step & steps_[p[2] * 256 + p[3]]) == kTwoByteText) {
      copy(std::integral_constant<std::size_t, 4>());  // two at once, as between spaces
      p += 4;
      text_end = p;
      single_steps += 2;
      continue;
    }
    if (step & kText) {
      if (step & kAsciiText && end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x8080808080808080u) == 0) break;  // ASCII, which the steps take faster
      }
      copy(std::integral_constant<std::size_t, 2>());
      p += step & kLength;
      text_end = p;
    } else if (step == kSpaceStep && p == text_end) {
      *(out + (p - from)) = ' ';
      ++p;  // one space after text: it stays, if text follows
    } else {
      break;
    }
    ++single_steps;
  }
  if (end - p == 1 && single_[*p] == CharClass::kOrdinary) {  // the last byte
    *(out + (p - from)) = static_cast<char>(*p);
    text_end = p + 1;
  }
  return text_end;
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
