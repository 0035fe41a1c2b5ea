#include "convert/flatten.h"

#include <cstring>
#include <stdexcept>

namespace qv {
namespace {

// Returns whether `b` is a UTF-8 continuation byte.
inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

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
    if (!IsContinuation(p[i])) return {CharClass::kInvalid, 0};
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

template <class Decode>
FeedResult Flattener::Run(const unsigned char* in, std::size_t size, bool last, char* out,
                          Decode decode) {
  FeedResult result;
  const unsigned char* p = in;
  const unsigned char* const end = in + size;
  char* o = out;
  std::uint64_t base = total_;  // output position of out[0]
  // Takes back the white space written since the last text of the line: it was trailing.
  auto DropTrailingWhiteSpace = [&] {
    if (pending_ == kNoPosition) return;
    if (pending_ >= base) {
      o = out + (pending_ - base);
    } else {
      result.retract_to = pending_;
      base = pending_;
      o = out;
    }
    pending_ = kNoPosition;
  };
  while (p < end) {
    if (after_cr_) {
      after_cr_ = false;
      if (*p == '\n') {
        ++p;
        continue;
      }
    }
    if (limit_reached_) {
      result.status = FeedResult::Status::kTooManyLines;
      break;
    }
    const DecodedChar c = decode(p, end);
    switch (c.cls) {
      case CharClass::kOrdinary:
        pending_ = kNoPosition;
        last_space_ = false;
        line_start_ = false;
        std::memcpy(o, p, c.length);
        o += c.length;
        break;
      case CharClass::kSpace:
        if (line_start_) break;
        if (pending_ == kNoPosition) pending_ = base + static_cast<std::uint64_t>(o - out);
        if (!last_space_) {
          *o++ = ' ';
          last_space_ = true;
        }
        break;
      case CharClass::kWhitespace:
        if (line_start_) break;
        if (pending_ == kNoPosition) pending_ = base + static_cast<std::uint64_t>(o - out);
        std::memcpy(o, p, c.length);
        o += c.length;
        last_space_ = false;
        break;
      case CharClass::kLineFeed:
      case CharClass::kCarriageReturn:
        DropTrailingWhiteSpace();
        line_start_ = true;
        last_space_ = false;
        after_cr_ = c.cls == CharClass::kCarriageReturn;
        if (++line_breaks_ == kMaxLines) limit_reached_ = true;
        break;
      case CharClass::kIncomplete:
        if (!last) goto done;
        [[fallthrough]];
      case CharClass::kInvalid:
        result.status = FeedResult::Status::kInvalidText;
        goto done;
    }
    p += c.length;
  }
  if (last && p == end) DropTrailingWhiteSpace();  // the last line ends with the file
done:
  result.consumed = static_cast<std::size_t>(p - in);
  result.produced = static_cast<std::size_t>(o - out);
  total_ = base + result.produced;
  return result;
}

FeedResult Flattener::Feed(const char* in, std::size_t size, bool last, char* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in);
  const auto& table = encoding_.table();
  switch (encoding_.kind()) {
    case TextEncoding::Kind::kUtf8:
      return Run(bytes, size, last, out, [](const unsigned char* p, const unsigned char* end) {
        return DecodeUtf8(p, end);
      });
    case TextEncoding::Kind::kSingleByte:
      return Run(bytes, size, last, out, [&table](const unsigned char* p, const unsigned char*) {
        const CharClass cls = table[*p];
        return DecodedChar{cls, static_cast<std::uint8_t>(cls == CharClass::kInvalid ? 0 : 1)};
      });
    case TextEncoding::Kind::kMultiByte:
      break;
  }
  const CharDecoder* decoder = encoding_.decoder();
  const bool ascii = encoding_.ascii_compatible();
  return Run(bytes, size, last, out,
             [decoder, ascii, &table](const unsigned char* p, const unsigned char* end) {
               if (ascii && *p < 0x80) return DecodedChar{table[*p], 1};
               return decoder->Next(p, end);
             });
}

std::string FlattenText(std::string_view text, const TextEncoding& encoding) {
  Flattener flattener(encoding);
  std::string out(text.size(), '\0');
  FeedResult r = flattener.Feed(text.data(), text.size(), true, out.data());
  if (r.status == FeedResult::Status::kInvalidText)
    throw std::runtime_error("invalid " + encoding.name() + " text in line " +
                             std::to_string(flattener.line()));
  if (r.status == FeedResult::Status::kTooManyLines)
    throw std::runtime_error("more than " + std::to_string(kMaxLines) + " lines");
  out.resize(r.produced);
  return out;
}

}  // namespace qv
