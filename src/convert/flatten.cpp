#include "convert/flatten.h"

#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "convert/flatten_blocks.h"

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

namespace {

// Returns whether bytes below 0x80 are classed as in ASCII by `table`, so that blocks may
// take them.
bool AsciiLike(const std::array<CharClass, 256>& table) {
  const std::array<CharClass, 256> ascii = AsciiTable();
  for (int b = 0; b < 0x80; ++b)
    if (table[b] != ascii[b]) return false;
  return true;
}

// Returns the length of the run of spaces and tabs at [p, end), which is not empty.
template <class Blocks>
std::size_t SpaceRunLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (end - q >= kBlockSize) {
    const std::uint32_t spaces = Blocks::Classify(q).space;
    if (spaces != 0xFFFF) return static_cast<std::size_t>(q - p) + std::countr_one(spaces);
    q += kBlockSize;
  }
  while (q < end && (*q == ' ' || *q == '\t')) ++q;
  return static_cast<std::size_t>(q - p);
}

}  // namespace

Flattener::Flattener(const TextEncoding& encoding, FlattenKernel kernel)
    : encoding_(encoding),
      kernel_(kernel),
      ascii_blocks_(encoding.kind() == TextEncoding::Kind::kMultiByte
                        ? encoding.ascii_compatible()
                        : AsciiLike(encoding.table())) {}

template <class Blocks, bool kPairs, class Decode>
FeedResult Flattener::Run(const unsigned char* in, std::size_t size, bool last, char* out,
                          Decode decode) {
  FeedResult result;
  const unsigned char* p = in;
  const unsigned char* const end = in + size;
  char* o = out;
  std::uint64_t base = total_;  // output position of out[0]
  // Returns the output position of `o`.
  auto Position = [&] { return base + static_cast<std::uint64_t>(o - out); };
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
  // A space or a tab, or a run of them: one space, unless the line has no text yet.
  auto Space = [&] {
    if (line_start_) return;
    if (pending_ == kNoPosition) pending_ = Position();
    if (!last_space_) {
      *o++ = ' ';
      last_space_ = true;
    }
  };
  // Ordinary text was written last.
  auto AfterText = [&] {
    pending_ = kNoPosition;
    last_space_ = false;
    line_start_ = false;
  };
  // Takes a block of plain text, a run of spaces or a run of ordinary characters at p;
  // returns false, having taken nothing, for anything else.
  auto TakeRun = [&]() -> bool {
    if constexpr (std::is_void_v<Blocks>) {
      return false;
    } else {
      // Near the end the block is read from a copy padded with NUL bytes, which stop it.
      unsigned char padded[kBlockSize];
      char spill[kBlockSize];
      const unsigned char* src = p;
      char* dst = o;
      const std::size_t left = static_cast<std::size_t>(end - p);
      if (left < kBlockSize) {
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, p, left);
        src = padded;
        dst = spill;
      }
      const BlockBits b = Blocks::Classify(src);
      // The block ends before the first byte it cannot take as it is: one that is not
      // plain text, a space that a run or the line's start swallows and, with pairs, a
      // two-byte character that is broken or white space.
      std::uint32_t stop = ~b.text;
      if constexpr (kPairs) {
        stop &= ~(b.lead | b.cont);
        stop |= b.lead & ~(b.cont >> 1);
        stop |= b.cont & ~(b.lead << 1);
        stop |= b.c2 & (b.nel >> 1);
      }
      stop |= b.space & (b.space << 1 | (line_start_ || last_space_ ? 1u : 0u));
      const int n = std::countr_zero(stop | 1u << kBlockSize);
      if (n > 0) {
        Blocks::StoreText(src, dst);
        if (dst != o) std::memcpy(o, spill, static_cast<std::size_t>(n));
        p += n;
        o += n;
        if (b.space >> (n - 1) & 1) {
          // Ends in a space that is the first of its run (the byte before it is text), or,
          // for a block of one, the first space after other white space.
          if (n > 1) pending_ = kNoPosition;
          if (pending_ == kNoPosition) pending_ = Position() - 1;
          last_space_ = true;
          line_start_ = false;
        } else {
          AfterText();
        }
        return true;
      }
      if (b.space & 1) {
        p += SpaceRunLength<Blocks>(p, end);
        Space();
        return true;
      }
      const unsigned char* const from = p;
      while (p < end && *p >= 0x80) {
        const DecodedChar c = decode(p, end);
        if (c.cls != CharClass::kOrdinary) break;
        std::memcpy(o, p, c.length);
        o += c.length;
        p += c.length;
      }
      if (p == from) return false;
      AfterText();
      return true;
    }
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
    if (TakeRun()) continue;
    const DecodedChar c = decode(p, end);
    switch (c.cls) {
      case CharClass::kOrdinary:
        AfterText();
        std::memcpy(o, p, c.length);
        o += c.length;
        break;
      case CharClass::kSpace:
        Space();
        break;
      case CharClass::kWhitespace:
        if (line_start_) break;
        if (pending_ == kNoPosition) pending_ = Position();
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

template <class Blocks>
FeedResult Flattener::Feed(const unsigned char* in, std::size_t size, bool last, char* out) {
  const auto& table = encoding_.table();
  switch (encoding_.kind()) {
    case TextEncoding::Kind::kUtf8:
      return Run<Blocks, true>(in, size, last, out,
                               [&table](const unsigned char* p, const unsigned char* end) {
                                 if (*p < 0x80) return DecodedChar{table[*p], 1};
                                 return DecodeUtf8(p, end);
                               });
    case TextEncoding::Kind::kSingleByte:
      return Run<Blocks, false>(
          in, size, last, out, [&table](const unsigned char* p, const unsigned char*) {
            const CharClass cls = table[*p];
            return DecodedChar{cls, static_cast<std::uint8_t>(cls == CharClass::kInvalid ? 0 : 1)};
          });
    case TextEncoding::Kind::kMultiByte:
      break;
  }
  const CharDecoder* decoder = encoding_.decoder();
  const bool ascii = encoding_.ascii_compatible();
  return Run<Blocks, false>(
      in, size, last, out,
      [decoder, ascii, &table](const unsigned char* p, const unsigned char* end) {
        if (ascii && *p < 0x80) return DecodedChar{table[*p], 1};
        return decoder->Next(p, end);
      });
}

FeedResult Flattener::Feed(const char* in, std::size_t size, bool last, char* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in);
  if (!ascii_blocks_ || kernel_ == FlattenKernel::kScalar)
    return Feed<void>(bytes, size, last, out);
#ifdef QV_HAVE_SSE2
  if (kernel_ == FlattenKernel::kSse2) return Feed<Sse2Blocks>(bytes, size, last, out);
#endif
  return Feed<WordBlocks>(bytes, size, last, out);
}

std::string FlattenText(std::string_view text, const TextEncoding& encoding, FlattenKernel kernel) {
  Flattener flattener(encoding, kernel);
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
