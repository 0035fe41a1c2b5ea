#include "convert/flatten.h"

#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "convert/flatten_blocks.h"
#include "convert/flatten_shuffle.h"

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

// The bytes the character-at-a-time code takes, at least, after a shuffle step that took
// nothing, before a step is tried again.
[[maybe_unused]] constexpr std::ptrdiff_t kStepRetryGap = 16;

// Stand for the shuffle kernels where a kernel takes a block classifier.
struct ShuffleKernel {};
struct WideShuffleKernel {};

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

FlattenKernel FastestKernel() {
  static const FlattenKernel fastest = CpuHasWideShuffles() ? FlattenKernel::kWideShuffle
                                       : CpuHasShuffles()   ? FlattenKernel::kShuffle
#ifdef QV_HAVE_SSE2
                                                          : FlattenKernel::kSse2;
#else
                                                          : FlattenKernel::kWords;
#endif
  return fastest;
}

namespace {

// Returns `kernel`, or the fastest one this processor has when it lacks what `kernel` needs.
FlattenKernel Available(FlattenKernel kernel) {
  if (kernel == FlattenKernel::kShuffle && !CpuHasShuffles()) return FastestKernel();
  if (kernel == FlattenKernel::kWideShuffle && !CpuHasWideShuffles()) return FastestKernel();
  return kernel;
}

}  // namespace

Flattener::Flattener(const TextEncoding& encoding, FlattenKernel kernel)
    : encoding_(encoding),
      kernel_(Available(kernel)),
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
  // The state lives in locals while the piece runs: stores through `o` could otherwise
  // change the members, as far as the compiler knows, and force them to memory.
  bool line_start = line_start_;
  bool after_cr = after_cr_;
  bool last_space = last_space_;
  bool limit_reached = limit_reached_;
  std::uint64_t pending = pending_;
  std::uint64_t line_breaks = line_breaks_;
  // Returns the output position of `o`.
  auto Position = [&] { return base + static_cast<std::uint64_t>(o - out); };
  // Takes back the white space written since the last text of the line: it was trailing.
  auto DropTrailingWhiteSpace = [&] {
    if (pending == kNoPosition) return;
    if (pending >= base) {
      o = out + (pending - base);
    } else {
      result.retract_to = pending;
      base = pending;
      o = out;
    }
    pending = kNoPosition;
  };
  // A space or a tab, or a run of them: one space, unless the line has no text yet.
  auto Space = [&] {
    if (line_start) return;
    if (pending == kNoPosition) pending = Position();
    if (!last_space) {
      *o++ = ' ';
      last_space = true;
    }
  };
  // Ordinary text was written last.
  auto AfterText = [&] {
    pending = kNoPosition;
    last_space = false;
    line_start = false;
  };
  // A line break at p (CR, LF, or CR LF when both are here): ends the line.
  auto LineBreak = [&] {
    DropTrailingWhiteSpace();
    line_start = true;
    last_space = false;
    if (++line_breaks == kMaxLines) limit_reached = true;
    if (*p++ == '\r') {
      if (p == end)
        after_cr = true;
      else if (*p == '\n')
        ++p;
    }
  };
  // The `n` bytes just written from a block whose space bits are `spaces`: text, with
  // single spaces that do not start the line.
  auto AfterBlock = [&](std::uint32_t spaces, int n) {
    if (spaces >> (n - 1) & 1) {
      // Ends in a space that is the first of its run (the byte before it is text), or, for
      // a single byte, the first space after other white space.
      if (n > 1) pending = kNoPosition;
      if (pending == kNoPosition) pending = Position() - 1;
      last_space = true;
      line_start = false;
    } else {
      AfterText();
    }
  };
  // Whether this kernel takes whole shuffle steps.
  constexpr bool kSteps =
      std::is_same_v<Blocks, ShuffleKernel> || std::is_same_v<Blocks, WideShuffleKernel>;
  // Where the shuffle steps are tried again after one that took nothing.
  [[maybe_unused]] const unsigned char* steps_again_at = p;
  while (p < end) {
    if (after_cr) {
      after_cr = false;
      if (*p == '\n') {
        ++p;
        continue;
      }
    }
    if (limit_reached) {
      result.status = FeedResult::Status::kTooManyLines;
      break;
    }
    const unsigned char* const from = p;
    if constexpr (kSteps) {
#ifdef QV_HAVE_SHUFFLE
      // Whole steps of text, spaces and line breaks, then as below.
      if (end - p >= kShuffleStep && p >= steps_again_at) {
        const LineState line{line_start, last_space, pending, line_breaks};
#ifdef QV_HAVE_WIDE_SHUFFLE
        const ShuffleStop stop = std::is_same_v<Blocks, WideShuffleKernel>
                                     ? WideShuffleSteps<kPairs>(p, end, o, out, base, line)
                                     : ShuffleSteps<kPairs>(p, end, o, out, base, line);
#else
        const ShuffleStop stop = ShuffleSteps<kPairs>(p, end, o, out, base, line);
#endif
        // A step that took nothing stopped at a character only the code below takes; the
        // next ones go that way too for a while, rather than a step apiece.
        if (stop.p == p) steps_again_at = p + kStepRetryGap;
        p = stop.p;
        o = stop.o;
        line_start = stop.line.line_start;
        last_space = stop.line.last_space;
        pending = stop.line.pending;
        line_breaks = stop.line.line_breaks;
      }
#endif
    } else if constexpr (!std::is_void_v<Blocks>) {
      // Plain text, runs of spaces and line breaks, blocks at a time, then a run of
      // ordinary characters; anything else goes through the character switch below.
      // Returns the bits of the bytes of a block it cannot take as they are: not plain
      // text, a space that a run or the line's start swallows and, with pairs, a two-byte
      // character that is broken or white space.
      auto Stops = [&](const BlockBits& b) {
        std::uint32_t stop = ~b.text;
        if constexpr (kPairs) {
          stop &= ~(b.lead | b.cont);
          stop |= b.lead & ~(b.cont >> 1);
          stop |= b.cont & ~(b.lead << 1);
          stop |= b.c2 & (b.nel >> 1);
        }
        const std::uint32_t swallow = line_start || last_space ? 1u : 0u;
        return (stop | (b.space & (b.space << 1 | swallow))) & 0xFFFF;
      };
      while (end - p >= kBlockSize) {
        const unsigned char* const block = p;
        const BlockBits b = Blocks::Classify(p);
        const std::uint32_t stop = Stops(b);
        if (stop == 0) {
          // A whole block advances by a constant: the next load need not wait for this one.
          Blocks::StoreText(p, o);
          p += kBlockSize;
          o += kBlockSize;
          AfterBlock(b.space, kBlockSize);
          continue;
        }
        const int n = std::countr_zero(stop);
        if (n > 0) {
          Blocks::StoreText(p, o);
          p += n;
          o += n;
          AfterBlock(b.space, n);
          if (*p >= 0x80) continue;  // a character that starts in the block's last byte, say
        }
        if (*p == ' ' || *p == '\t') {
          const int run = std::countr_one(b.space >> n);
          p +=
              n + run < kBlockSize ? static_cast<std::size_t>(run) : SpaceRunLength<Blocks>(p, end);
          Space();
        } else if (*p == '\n' || *p == '\r') {
          LineBreak();
          if (limit_reached) break;
          // The next line's indentation, when it ends in this block, goes at once.
          const int at = static_cast<int>(p - block);
          const int indent = at < kBlockSize ? std::countr_one(b.space >> at) : 0;
          if (at + indent < kBlockSize) p += indent;
        } else {
          break;
        }
      }
      if (end - p < kBlockSize && p < end && !limit_reached) {
        // The last bytes are read from a copy padded with NUL bytes, which stop a block.
        unsigned char padded[kBlockSize] = {};
        char spill[kBlockSize];
        std::memcpy(padded, p, static_cast<std::size_t>(end - p));
        const BlockBits b = Blocks::Classify(padded);
        const int n = std::countr_zero(Stops(b) | 1u << kBlockSize);
        if (n > 0) {
          Blocks::StoreText(padded, spill);
          std::memcpy(o, spill, static_cast<std::size_t>(n));
          p += n;
          o += n;
          AfterBlock(b.space, n);
        }
        if (p < end && (*p == ' ' || *p == '\t')) {
          p += SpaceRunLength<Blocks>(p, end);
          Space();
        }
      }
    }
    if constexpr (!std::is_void_v<Blocks>) {
      // Then a run of ordinary characters; anything else goes through the character switch.
      // The shuffle steps stop before a byte they leave to this code, or with less than a
      // step left: that byte goes on here at once, not to a step that would stop again.
      if (p != from && (!kSteps || p == end)) continue;
      const unsigned char* const run_from = p;
      while (p < end && *p >= 0x80) {
        const DecodedChar c = decode(p, end);
        if (c.cls != CharClass::kOrdinary) break;
        std::memcpy(o, p, c.length);
        o += c.length;
        p += c.length;
      }
      if (p != run_from) {
        AfterText();
        continue;
      }
    }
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
        if (line_start) break;
        if (pending == kNoPosition) pending = Position();
        std::memcpy(o, p, c.length);
        o += c.length;
        last_space = false;
        break;
      case CharClass::kLineFeed:
      case CharClass::kCarriageReturn:
        DropTrailingWhiteSpace();
        line_start = true;
        last_space = false;
        after_cr = c.cls == CharClass::kCarriageReturn;
        if (++line_breaks == kMaxLines) limit_reached = true;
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
  line_start_ = line_start;
  after_cr_ = after_cr;
  last_space_ = last_space;
  limit_reached_ = limit_reached;
  pending_ = pending;
  line_breaks_ = line_breaks;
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
#ifdef QV_HAVE_SHUFFLE
  if (kernel_ == FlattenKernel::kShuffle) return Feed<ShuffleKernel>(bytes, size, last, out);
  if (kernel_ == FlattenKernel::kWideShuffle)
    return Feed<WideShuffleKernel>(bytes, size, last, out);
#endif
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
