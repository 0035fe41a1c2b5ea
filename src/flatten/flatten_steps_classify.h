// The steps' classification: which bytes of a step are text, spaces and TABs, breaks and
// other white space, in each kind of text, over the wrapper of flatten_steps_generic.h.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "flatten/flatten_steps.h"

#ifndef QV_STEPS_ISA
#error "included by an instruction set's file, between flatten_isa_begin.h and flatten_isa_end.h"
#endif

namespace qv::flatten::QV_STEPS_ISA {
namespace {

// The bytes that classify the same way in every step.
inline constexpr char kTab = 0x09;
inline constexpr char kSpace = 0x20;
inline constexpr char kLf = 0x0A;
inline constexpr char kCr = 0x0D;

// The other white space of ASCII: VT and FF, and the four separators 1C to 1F.
inline constexpr char kVerticalTab = 0x0B;
inline constexpr char kFormFeed = 0x0C;
inline constexpr char kFirstSeparator = 0x1C;
inline constexpr char kLastSeparator = 0x1F;

// The two-byte white space of UTF-8, U+0085 and U+00A0: this lead, then one of those.
inline constexpr char kWhiteLead = static_cast<char>(0xC2);
inline constexpr char kNextLine = static_cast<char>(0x85);
inline constexpr char kNoBreakSpace = static_cast<char>(0xA0);

// The bits of a step's last two bytes.
inline constexpr std::uint64_t kLastTwo = std::uint64_t{3} << 62;

// One bit per byte of a step (bit i for byte i) for each kind of byte a step tells apart;
// a byte in none of them is one the step stops at.
struct StepBits {
  std::uint64_t text;   // kept as it is: ASCII from 0x21, or a character the step takes whole
  std::uint64_t space;  // 0x20 or TAB
  std::uint64_t white;  // the bytes of other white space: kept inside a line, not at its ends
  std::uint64_t lf;     // LF
  std::uint64_t cr;     // CR
};

// The 64 bytes of one step, in registers.
template <class Simd>
struct StepBytes {
  static constexpr int kCount = static_cast<int>(kStepSize) / Simd::kWidth;
  typename Simd::V v[kCount];
};

// Returns the bytes of the step at `p`.
template <class Simd>
QV_ALWAYS_INLINE StepBytes<Simd> LoadStep(const unsigned char* p) {
  StepBytes<Simd> s;
#pragma GCC unroll 4
  for (int i = 0; i < s.kCount; ++i) s.v[i] = Simd::Load(p + Simd::kWidth * i);
  return s;
}

// Returns the bits of the flags `flags` (a register with FF in a byte where true, or what
// the wrapper's compares give) of the register that starts `at` bytes into the step, in
// their place among the step's bits.
template <class Simd, class Flags>
QV_ALWAYS_INLINE std::uint64_t StepMask(Flags flags, int at) {
  return static_cast<std::uint64_t>(Simd::Mask(flags)) << at;
}

// Returns FF in the bytes of `v` that are ASCII white space other than space, TAB and the
// breaks.
template <class Simd>
QV_ALWAYS_INLINE auto AsciiWhite(typename Simd::V v) {
  using S = Simd;
  static_assert(kFormFeed == kVerticalTab + 1);
  // Moved to the bottom of the signed range, each span is the few bytes below a bound.
  constexpr int kBottom = -128;
  return S::Or(
      S::Gt(S::Splat(kBottom + 2), S::Sub(v, S::Splat(static_cast<char>(kVerticalTab - kBottom)))),
      S::Gt(S::Splat(kBottom + kLastSeparator - kFirstSeparator + 1),
            S::Sub(v, S::Splat(static_cast<char>(kFirstSeparator - kBottom)))));
}

// Returns whether `c` is ASCII white space other than space, TAB and the breaks.
QV_ALWAYS_INLINE constexpr bool IsAsciiWhite(unsigned char c) {
  return c == kVerticalTab || c == kFormFeed || (c >= kFirstSeparator && c <= kLastSeparator);
}

// The ASCII white space of IsAsciiWhite by nibbles: for each low nibble, bit h for each high
// nibble h under which it is such white space, and that bit for each high nibble.
struct AsciiWhiteTables {
  alignas(16) std::array<std::uint8_t, 16> low{}, high{};
};

// Returns the tables for IsAsciiWhite.
constexpr AsciiWhiteTables MakeAsciiWhiteTables() {
  AsciiWhiteTables t;
  for (unsigned c = 0; c < 0x20; ++c)
    if (IsAsciiWhite(static_cast<unsigned char>(c))) t.low[c & 0x0F] |= 1u << (c >> 4);
  t.high[0] = 1;
  t.high[1] = 2;
  return t;
}
inline constexpr AsciiWhiteTables kAsciiWhiteTables = MakeAsciiWhiteTables();

// Returns nonzero bytes where `v` is ASCII white space other than space, TAB and the breaks,
// given the low and high nibble of each byte in `low` and `high`.
template <class Simd>
QV_ALWAYS_INLINE typename Simd::V AsciiWhiteHits(typename Simd::V low, typename Simd::V high) {
  using S = Simd;
  return S::And(S::Lookup(S::Table(kAsciiWhiteTables.low), low),
                S::Lookup(S::Table(kAsciiWhiteTables.high), high));
}

// Returns FF in the bytes of `v` that lead U+0085 or U+00A0, given the byte after each in
// `next`.
template <class Simd>
QV_ALWAYS_INLINE auto WhiteLeads(typename Simd::V v, typename Simd::V next) {
  using S = Simd;
  return S::And(S::Eq(v, S::Splat(kWhiteLead)),
                S::Or(S::Eq(next, S::Splat(kNextLine)), S::Eq(next, S::Splat(kNoBreakSpace))));
}

// Bit h - 8 for each high nibble h from 8; none below.
alignas(16) inline constexpr std::array<std::uint8_t, 16> kNibbleBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

// For each low nibble of a three-byte lead, the high nibbles its second byte may have, as
// kNibbleBits has them: A and B after E0 (no overlong forms), 8 and 9 after ED (no
// surrogates), 8 to B after the others.
alignas(16) inline constexpr std::array<std::uint8_t, 16> kSecondHighNibbles = {
    0x0C, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x03, 0x0F, 0x0F};

// Returns FF in the bytes of `v` that lead a valid three-byte UTF-8 character, given the one
// and two bytes after each in `next` and `next2`.
template <class Simd>
QV_ALWAYS_INLINE auto ThreeByteLeads(typename Simd::V v, typename Simd::V next,
                                     typename Simd::V next2) {
  using S = Simd;
  // Less 0x60, the leads E0 to EF are the only bytes below -112.
  const auto lead = S::Gt(S::Splat(-112), S::Sub(v, S::Splat(0x60)));
  const auto second = S::And(S::Lookup(S::Table(kSecondHighNibbles), S::And(v, S::Splat(0x0F))),
                             S::Lookup(S::Table(kNibbleBits), S::HighNibbles(next)));
  const auto third = S::Gt(S::Splat(-64), next2);  // 80 to BF
  return S::AndNot(S::Eq(second, S::Zero()), S::And(lead, third));
}

// The three-byte white space of UTF-8: its lead, its second byte and the range of its third
// bytes, within one high nibble.
struct WhiteThreeBytes {
  std::uint8_t lead, second, first, last;
};
inline constexpr WhiteThreeBytes kWhiteThreeBytes[] = {
    {0xE1, 0x9A, 0x80, 0x80}, {0xE2, 0x80, 0x80, 0x8A}, {0xE2, 0x80, 0xA8, 0xA9},
    {0xE2, 0x80, 0xAF, 0xAF}, {0xE2, 0x81, 0x9F, 0x9F}, {0xE3, 0x80, 0x80, 0x80}};

// Returns whether each entry of kWhiteThreeBytes is as the tables below need it.
constexpr bool FitTables() {
  for (const WhiteThreeBytes& w : kWhiteThreeBytes)
    if (w.lead >> 4 != 0xE || w.first > w.last || w.first >> 4 != w.last >> 4) return false;
  return sizeof kWhiteThreeBytes / sizeof kWhiteThreeBytes[0] <= 8;  // a bit each
}
static_assert(FitTables());

// For each byte of three-byte white space, by its low and by its high nibble, the bit of each
// entry of kWhiteThreeBytes it may be a byte of there (the lead by its low nibble only):
// three bytes are that entry when all five lookups hold its bit.
struct WhiteThreeByteTables {
  alignas(16) std::array<std::uint8_t, 16> lead{}, second_low{}, second_high{}, third_low{},
      third_high{};
};

// Returns the tables for kWhiteThreeBytes.
constexpr WhiteThreeByteTables MakeWhiteThreeByteTables() {
  WhiteThreeByteTables t;
  unsigned k = 0;
  for (const WhiteThreeBytes& w : kWhiteThreeBytes) {
    const auto bit = static_cast<std::uint8_t>(1u << k++);
    t.lead[w.lead & 0x0F] |= bit;
    t.second_low[w.second & 0x0F] |= bit;
    t.second_high[w.second >> 4] |= bit;
    for (unsigned c = w.first; c <= w.last; ++c) t.third_low[c & 0x0F] |= bit;
    t.third_high[w.first >> 4] |= bit;
  }
  return t;
}
inline constexpr WhiteThreeByteTables kWhiteThreeByteTables = MakeWhiteThreeByteTables();

// Returns FF in the bytes of `v` that lead three-byte white space, given that they lead a
// valid three-byte character in `leads` and the one and two bytes after each in `next` and
// `next2`.
template <class Simd>
QV_ALWAYS_INLINE auto WhiteThreeByteLeads(typename Simd::V v, typename Simd::V leads,
                                          typename Simd::V next, typename Simd::V next2) {
  using S = Simd;
  const WhiteThreeByteTables& t = kWhiteThreeByteTables;
  const auto low = S::Splat(0x0F);
  const auto kinds =
      S::And(S::And(S::Lookup(S::Table(t.lead), S::And(v, low)),
                    S::And(S::Lookup(S::Table(t.second_low), S::And(next, low)),
                           S::Lookup(S::Table(t.second_high), S::HighNibbles(next)))),
             S::And(S::Lookup(S::Table(t.third_low), S::And(next2, low)),
                    S::Lookup(S::Table(t.third_high), S::HighNibbles(next2))));
  return S::AndNot(S::Eq(kinds, S::Zero()), leads);
}

// Returns whether the three-byte UTF-8 character at `p` may be white space, cheaply and
// without calls: the three-byte white space lies under E1 9A, E2 80 (80 to 8A and A8 to AF),
// E2 81 and E3 80; the dashes, quotes and ellipsis of E2 80 do not.
QV_ALWAYS_INLINE bool MayBeWhiteThreeBytes(const unsigned char* p) {
  switch (p[0]) {
    case 0xE1:
      return p[1] == 0x9A;
    case 0xE2:
      return p[1] == 0x81 || (p[1] == 0x80 && (p[2] <= 0x8A || (p[2] >= 0xA8 && p[2] <= 0xAF)));
    case 0xE3:
      return p[1] == 0x80;
    default:
      return false;
  }
}

// Returns whether the byte at `p`, at least three before the end of its step, may start
// white space other than spaces: it decides only which way the step goes, so it need not be
// exact, only cheap and without calls.
template <StepText kText>
QV_ALWAYS_INLINE bool StartsWhiteSpace(const unsigned char* p, const HighByteTable& table) {
  const unsigned char c = p[0];
  if (IsAsciiWhite(c)) return true;
  if constexpr (kText == StepText::kUtf8) {
    if (c == static_cast<unsigned char>(kWhiteLead))
      return p[1] == static_cast<unsigned char>(kNextLine) ||
             p[1] == static_cast<unsigned char>(kNoBreakSpace);
    return MayBeWhiteThreeBytes(p);
  } else if constexpr (kText == StepText::kSingleByte) {
    return c >= 0x80 && (table.white[c & 0x0F] >> ((c >> 4) - 8) & 1) != 0;
  } else {
    return false;
  }
}

// The tables of HighByteTable in registers, and the bit of each high nibble.
template <class Simd>
struct HighTables {
  typename Simd::V not_text;  // stop | white
  typename Simd::V white;
  typename Simd::V nibble_bit;
};

// Returns the registers for `table`.
template <class Simd>
QV_ALWAYS_INLINE HighTables<Simd> LoadHighTables(const HighByteTable& table) {
  const typename Simd::V white = Simd::Table(table.white);
  return {Simd::Or(Simd::Table(table.stop), white), white, Simd::Table(kNibbleBits)};
}

// Returns FF in the bytes of `v` from 0x80 whose entry in `table` (low nibble) holds the bit
// of their high nibble.
template <class Simd>
QV_ALWAYS_INLINE auto InHighTable(typename Simd::V v, typename Simd::V table,
                                  typename Simd::V nibble_bit) {
  using S = Simd;
  const auto hits =
      S::And(S::Lookup(table, S::And(v, S::Splat(0x0F))), S::Lookup(nibble_bit, S::HighNibbles(v)));
  return S::AndNot(S::Eq(hits, S::Zero()), S::Gt(S::Zero(), v));
}

// Returns FF in the bytes of `v` that lead a two-byte UTF-8 character other than U+0085 and
// U+00A0, given the byte after each in `next`.
template <class Simd>
QV_ALWAYS_INLINE auto TextLeads(typename Simd::V v, typename Simd::V next) {
  using S = Simd;
  // Less 66, the leads C2 to DF (-62 to -33 signed) are the only bytes below -98.
  const auto lead = S::Gt(S::Splat(-98), S::Sub(v, S::Splat(66)));
  const auto continuation = S::Gt(S::Splat(-64), next);  // 80 to BF
  return S::AndNot(WhiteLeads<S>(v, next), S::And(lead, continuation));
}

// Returns the bits of the step `s` at `p` of text in `kText`, but for other white space and,
// in UTF-8, the characters longer than two bytes: AddOtherCharacters finds those.
// Two-byte characters are looked for in every step, even all-ASCII ones: a branch on
// whether a step has any would be mispredicted all through text that mixes the two. In
// UTF-8 the byte after the step is read too, and a lead in the step's last byte whose
// continuation follows is text: `next_continuation` is then 1, saying that the byte after
// the step is text too.
template <class Simd, StepText kText>
QV_ALWAYS_INLINE StepBits Classify(const StepBytes<Simd>& s, const HighTables<Simd>& high,
                                   const unsigned char* p, std::uint64_t* next_continuation) {
  using S = Simd;
  StepBits b{0, 0, 0, 0, 0};
  // Chinese and Japanese put no spaces between words, so most steps of their text hold no
  // byte below 0x21: the masks of spaces and breaks are made only in those that do. With
  // four registers a step the test costs more than it spares (Korean has a space in nearly
  // every step), so only the AVX2 steps make it (docs/kernels.md, "Measured choices").
  constexpr bool kSpaceMasksWhereNeeded =
      kText == StepText::kDoubleByte && StepBytes<Simd>::kCount == 2;
  if constexpr (kSpaceMasksWhereNeeded) {
    std::uint64_t high = 0;
#pragma GCC unroll 4
    for (int i = 0; i < s.kCount; ++i) {
      b.text |= StepMask<S>(S::Gt(s.v[i], S::Splat(kSpace)), S::kWidth * i);  // signed: 21 to 7F
      high |= StepMask<S>(s.v[i], S::kWidth * i);
    }
    if ((b.text | high) == ~std::uint64_t{0}) return b;
  }
#pragma GCC unroll 4
  for (int i = 0; i < s.kCount; ++i) {
    const typename S::V v = s.v[i];
    const int at = S::kWidth * i;
    if constexpr (!kSpaceMasksWhereNeeded)
      b.text |= StepMask<S>(S::Gt(v, S::Splat(kSpace)), at);  // signed: 21 to 7F
    b.space |= StepMask<S>(S::Or(S::Eq(v, S::Splat(kSpace)), S::Eq(v, S::Splat(kTab))), at);
    b.lf |= StepMask<S>(S::Eq(v, S::Splat(kLf)), at);
    b.cr |= StepMask<S>(S::Eq(v, S::Splat(kCr)), at);
  }
  // Apart from the loop above: all of the step's compares at once need more registers than
  // there are.
  if constexpr (kText == StepText::kUtf8) {
    // The bytes after each byte, from loads one byte on: no shuffles, and the byte after
    // the step comes with them.
    std::uint64_t leads = 0;
#pragma GCC unroll 4
    for (int i = 0; i < s.kCount; ++i)
      leads |= StepMask<S>(TextLeads<S>(s.v[i], S::Load(p + 1 + S::kWidth * i)), S::kWidth * i);
    b.text |= leads | leads << 1;
    *next_continuation = leads >> 63;
  }
  if constexpr (kText == StepText::kSingleByte) {
#pragma GCC unroll 4
    for (int i = 0; i < s.kCount; ++i) {
      const typename S::V v = s.v[i];
      const auto high_byte = S::Gt(S::Zero(), v);  // signed: 80 to FF
      b.text |= StepMask<S>(S::AndNot(InHighTable<S>(v, high.not_text, high.nibble_bit), high_byte),
                            S::kWidth * i);
    }
  }
  return b;
}

// Adds to `b` the other white space of the step `s` at `p` and, in UTF-8, the valid
// three-byte characters: what a step holds that Classify leaves out, rarer and dearer to
// find, so looked for only in steps that hold something Classify does not take. In UTF-8
// the two bytes after the step are read too.
template <class Simd, StepText kText>
QV_ALWAYS_INLINE void AddOtherCharacters(const StepBytes<Simd>& s, const HighTables<Simd>& high,
                                         const unsigned char* p, StepBits& b) {
  using S = Simd;
  if constexpr (kText == StepText::kSingleByte) {
    // The nibbles are looked up for the high bytes anyway, and the ASCII white space comes
    // with them: a byte is white space where either lookup hits. Elsewhere the compares
    // stay: there the two tables more gained nothing measurable.
    std::uint64_t not_white = 0;
#pragma GCC unroll 4
    for (int i = 0; i < s.kCount; ++i) {
      const typename S::V v = s.v[i];
      const typename S::V low = S::And(v, S::Splat(0x0F));
      const typename S::V high_nibble = S::HighNibbles(v);
      const typename S::V hits =
          S::Or(AsciiWhiteHits<S>(low, high_nibble),
                S::And(S::Lookup(high.white, low), S::Lookup(high.nibble_bit, high_nibble)));
      not_white |= StepMask<S>(S::Eq(hits, S::Zero()), S::kWidth * i);
    }
    b.white |= ~not_white;
  } else {
#pragma GCC unroll 4
    for (int i = 0; i < s.kCount; ++i) b.white |= StepMask<S>(AsciiWhite<S>(s.v[i]), S::kWidth * i);
  }
  if constexpr (kText == StepText::kUtf8) {
    // Each character is told at its lead, from loads one and two bytes on: those one on are
    // the ones Classify made, and no byte needs the register before its own.
    std::uint64_t white2 = 0, text3 = 0, white3 = 0;
#pragma GCC unroll 4
    for (int i = 0; i < s.kCount; ++i) {
      const typename S::V v = s.v[i];
      const int at = S::kWidth * i;
      const typename S::V next = S::Load(p + 1 + at);
      const typename S::V next2 = S::Load(p + 2 + at);
      white2 |= StepMask<S>(WhiteLeads<S>(v, next), at);
      const typename S::V leads = ThreeByteLeads<S>(v, next, next2);
      const typename S::V white = WhiteThreeByteLeads<S>(v, leads, next, next2);
      white3 |= StepMask<S>(white, at);
      text3 |= StepMask<S>(S::AndNot(white, leads), at);
    }
    // A character that ends past the step is not there.
    white2 &= ~(std::uint64_t{1} << 63);
    white3 &= ~kLastTwo;
    text3 &= ~kLastTwo;
    b.text |= text3 | text3 << 1 | text3 << 2;
    b.white |= white2 | white2 << 1 | white3 | white3 << 1 | white3 << 2;
  }
}

// Returns whether the bytes at `p` are a valid three-byte UTF-8 character.
QV_ALWAYS_INLINE bool IsThreeByteCharacter(const unsigned char* p) {
  if (p[0] < 0xE0 || p[0] > 0xEF || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
  return (p[0] != 0xE0 || p[1] >= 0xA0) && (p[0] != 0xED || p[1] < 0xA0);
}

// Returns whether the bytes at `p` are a valid four-byte UTF-8 character (U+10000 to
// U+10FFFF, none of it white space).
QV_ALWAYS_INLINE bool IsFourByteCharacter(const unsigned char* p) {
  if (p[0] < 0xF0 || p[0] > 0xF4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 ||
      (p[3] & 0xC0) != 0x80)
    return false;
  return (p[0] != 0xF0 || p[1] >= 0x90) && (p[0] != 0xF4 || p[1] < 0x90);
}

// Returns the bits of the UTF-8 characters of three and four bytes that follow one another
// from the first byte of the step at `p` not in `taken`, up to the first that may be white
// space (the first of all was checked with StartsWhiteSpace) or ends past the step:
// characters a step takes as text where they come one at a time.
QV_ALWAYS_INLINE std::uint64_t LongCharactersFrom(const unsigned char* p, std::uint64_t taken) {
  std::uint64_t text = 0;
  for (int at = std::countr_zero(~taken);; at = std::countr_zero(~(taken | text))) {
    if (at < kStepSize - 2 && IsThreeByteCharacter(p + at) &&
        (text == 0 || !MayBeWhiteThreeBytes(p + at)))
      text |= std::uint64_t{7} << at;
    else if (at < kStepSize - 3 && IsFourByteCharacter(p + at))
      text |= std::uint64_t{15} << at;
    else
      return text;
  }
}

// What MoreText returns for a step to go on its own.
inline constexpr std::uint64_t kGoesOnItsOwn = ~std::uint64_t{0};

// Returns, for the UTF-8 step at `p` that stops before the first byte not in `taken`, more
// bits of text the common steps take (dashes, quotes, characters past U+FFFF and the like),
// or kGoesOnItsOwn when that byte may start white space other than spaces. Out of line, for
// the registers of the common steps.
QV_NEVER_INLINE std::uint64_t MoreText(const unsigned char* p, std::uint64_t taken) {
  if (StartsWhiteSpace<StepText::kUtf8>(p + std::countr_zero(~taken), HighByteTable{}))
    return kGoesOnItsOwn;
  return LongCharactersFrom(p, taken);
}

}  // namespace
}  // namespace qv::flatten::QV_STEPS_ISA
