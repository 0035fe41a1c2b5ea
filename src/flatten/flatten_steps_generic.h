// The step kernel written once over a per-instruction-set wrapper `Simd`, which gives, for
// one register of Simd::kWidth bytes:
//   V                      the register type;
//   Bits                   an unsigned integer with a bit for each byte of V;
//   Load(p), Store(o, v)   unaligned loads and stores;
//   Splat(c)               `c` in every byte;
//   Eq(a, b), Gt(a, b)     byte compares (signed for Gt), FF where true: as V, or as flags of
//                          a type of the wrapper's own that converts to V, which And, Or,
//                          AndNot and Mask take too (the helpers below that return "FF in
//                          the bytes ..." return what the compares give);
//   And, Or, AndNot(a, b)  bitwise logic (AndNot is ~a & b);
//   Xor(a, b), Sub(a, b)   bitwise exclusive or, byte subtraction;
//   MaxU(a, b)             unsigned maximum;
//   Zero()                 all bytes zero;
//   Mask(v)                one bit per byte of `v` (bit i for byte i), from its top bit, as
//                          Bits;
//   Table(t)               the 16 bytes of `t` as a table for Lookup;
//   Lookup(table, index)   the byte of `table` at each byte of `index` by its low nibble, or
//                          0 where that byte is from 0x80 (the bits between are not looked at);
//   HighNibbles(v)         the high four bits of each byte of `v`, as 0 to 15;
//   Pack(v, keep, o)       writes the bytes of `v` whose bits are set in `keep` (Bits) at `o`, in
//                          order, and returns the position after them (writes kWidth bytes).
// Included by the file of each kernel first thing inside its target region, after every
// header it needs (those this one includes too): everything here is that kernel's own.
#pragma once

#include <emmintrin.h>

#include "flatten/flatten_double_byte.h"
#include "flatten/flatten_steps.h"

namespace qv {
namespace {

// Every loop over the registers of a step, and the rounds of SpacesBeforeBreak, are unrolled
// by a pragma: GCC leaves loops of two rounds rolled, and then the step's registers go
// through memory, each round shifts its mask by a variable count and builds its constants
// again.

// For each set of bytes to keep out of the eight from `first` (bit i for byte first + i), the
// shuffle indices that gather those bytes at the front, in order.
constexpr std::array<std::uint64_t, 256> MakeGatherTable(unsigned first) {
  std::array<std::uint64_t, 256> table{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    int at = 0;
    for (unsigned i = 0; i < 8; ++i)
      if (keep >> i & 1) table[keep] |= std::uint64_t{first + i} << (8 * at++);
  }
  return table;
}

// The gather indices of the first eight bytes of 16, and of the last eight.
alignas(64) constexpr std::array<std::uint64_t, 256> kGatherLow = MakeGatherTable(0);
alignas(64) constexpr std::array<std::uint64_t, 256> kGatherHigh = MakeGatherTable(8);

// Packing 16 bytes, which both wrappers do: a shuffle by GatherIndices gathers the kept bytes
// of each half of 16 at its front, and StoreHalves writes the two halves one after the other.

// Returns the gather indices for the 16 bytes whose bits are set in `keep` (16 bits): those
// of the first 8 at the front of the low half, those of the other 8 at the front of the high
// half.
QV_ALWAYS_INLINE __m128i GatherIndices(std::uint32_t keep) {
  return _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kGatherLow[keep & 0xFF])),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kGatherHigh[keep >> 8])));
}

// Writes the two halves of `packed`, gathered by GatherIndices(keep), at `o` one after the
// other, and returns the position after them. Writes 16 bytes at `o` whatever `keep` is.
QV_ALWAYS_INLINE char* StoreHalves(__m128i packed, std::uint32_t keep, char* o) {
  const int low_count = std::popcount(keep & 0xFF);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), packed);
  _mm_storeh_pi(reinterpret_cast<__m64*>(o + low_count), _mm_castsi128_ps(packed));
  return o + low_count + std::popcount(keep >> 8);
}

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
  // four registers a step the test costs more than it spares (Korean, with a space in nearly
  // every step, 5 to 9 % slower), so only the AVX2 steps make it.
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

// Returns `v` with every TAB made a space. With `kOtherWhite` false, the bytes kept from `v`
// hold no white space below a space but TAB, so raising each byte to a space does it.
template <class Simd, bool kOtherWhite>
QV_ALWAYS_INLINE typename Simd::V TabsToSpaces(typename Simd::V v) {
  using S = Simd;
  if constexpr (kOtherWhite)
    return S::Xor(v, S::And(S::Eq(v, S::Splat(kTab)), S::Splat(kTab ^ kSpace)));
  else
    return S::MaxU(v, S::Splat(kSpace));
}

// Writes the step's bytes whose bits are set in `keep` at `o`, in order, with TABs made
// spaces, and returns the position after them.
template <class Simd, bool kOtherWhite>
QV_ALWAYS_INLINE char* PackStep(const StepBytes<Simd>& s, std::uint64_t keep, char* o) {
#pragma GCC unroll 4
  for (int i = 0; i < s.kCount; ++i)
    o = Simd::Pack(TabsToSpaces<Simd, kOtherWhite>(s.v[i]),
                   static_cast<typename Simd::Bits>(keep >> (Simd::kWidth * i)), o);
  return o;
}

// Writes the whole step at `o` with TABs made spaces.
template <class Simd, bool kOtherWhite>
QV_ALWAYS_INLINE void StoreStep(const StepBytes<Simd>& s, char* o) {
#pragma GCC unroll 4
  for (int i = 0; i < s.kCount; ++i)
    Simd::Store(o + Simd::kWidth * i, TabsToSpaces<Simd, kOtherWhite>(s.v[i]));
}

// 0 in the first kStepSize bytes, FF in the next kStepSize: from kStepSize - n on, FF in each
// byte of a step from its byte n.
alignas(64) inline constexpr std::array<std::uint8_t, 2 * kStepSize> kFromByte = [] {
  std::array<std::uint8_t, 2 * kStepSize> t{};
  for (std::size_t i = kStepSize; i < t.size(); ++i) t[i] = 0xFF;
  return t;
}();

// Writes the step `s` at `p` but for its `length` bytes from byte `from` at `o`, with TABs made
// spaces: the bytes after those come from a load `length` bytes on, so kStepSize + length
// bytes must be left at `p`. Writes kStepSize bytes at `o`.
template <class Simd>
QV_ALWAYS_INLINE void StoreAroundRun(const StepBytes<Simd>& s, const unsigned char* p, int from,
                                     int length, char* o) {
  using S = Simd;
#pragma GCC unroll 4
  for (int i = 0; i < s.kCount; ++i) {
    const int at = S::kWidth * i;
    const typename S::V after = S::Load(kFromByte.data() + kStepSize - from + at);
    const typename S::V v =
        S::Or(S::AndNot(after, s.v[i]), S::And(after, S::Load(p + length + at)));
    S::Store(o + at, TabsToSpaces<S, true>(v));
  }
}

// Returns the white space of `blank` from which only white space leads to a break of `breaks`
// within the step: white space at the end of a line. With `kShortRuns`, for steps whose runs
// of white space are mostly shorter than four bytes, the rounds stop early when they are.
template <bool kShortRuns = false>
QV_ALWAYS_INLINE std::uint64_t SpacesBeforeBreak(std::uint64_t blank, std::uint64_t breaks) {
  // Each round doubles the distance looked ahead: reach holds the bytes from which a break
  // is reached through white space alone, run the bytes from which the next are all white.
  std::uint64_t reach = breaks, run = blank;
#pragma GCC unroll 8
  for (int shift = 1; shift < 64; shift *= 2) {
    reach |= run & reach >> shift;
    run &= run >> shift;
    // No run of four: the rounds left would add nothing.
    if (kShortRuns && shift == 2 && run == 0) break;
  }
  return reach & blank;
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

// Returns whether the byte at `p`, the first of white space a line ends in, may continue a
// UTF-8 character, outside UTF-8: dropping it might cut one, which the character-at-a-time
// code checks, so the steps leave that line end to it. In UTF-8 white space is whole
// characters.
template <StepText kText>
QV_ALWAYS_INLINE bool TrimMayCut(const void* p) {
  if constexpr (kText == StepText::kUtf8)
    return false;
  else
    return (*static_cast<const unsigned char*>(p) & 0xC0) == 0x80;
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

// Returns the bits of the step up to and including its last text, of `text`.
QV_ALWAYS_INLINE std::uint64_t UpToLastText(std::uint64_t text) {
  return text == 0 ? 0 : ~std::uint64_t{0} >> std::countl_zero(text);
}

// What the steps taken on their own did: where they leave the input and the output, the
// line state, and whether the steps stop there.
struct OneStep {
  const unsigned char* p;
  char* o;
  LineState line;
  bool stop;
};

// Writes the bytes of the step `s` at `p` whose bits are set in `keep`, of those of `in_step`,
// at `o`, in order, with TABs made spaces, and returns the position after them; `left` bytes
// are left at `p`. Mostly a step drops one run of bytes, the end of a line and its break:
// then the bytes after the run are moved up in the registers rather than packed.
template <class Simd>
QV_ALWAYS_INLINE char* KeepOtherBytes(const StepBytes<Simd>& s, const unsigned char* p,
                                      std::ptrdiff_t left, std::uint64_t keep,
                                      std::uint64_t in_step, char* o) {
  const std::uint64_t drop = in_step & ~keep;
  if (drop != 0) {
    const int from = std::countr_zero(drop);
    const std::uint64_t run = drop >> from;
    const int length = std::countr_one(run);
    if ((run & (run + 1)) == 0 && left >= kStepSize + length) {
      StoreAroundRun<Simd>(s, p, from, length, o);
      return o + std::popcount(keep);
    }
  }
  return PackStep<Simd, true>(s, keep, o);
}

// Takes the step `s` at `p`, whose bits `b` tell other white space too: white space other
// than spaces is kept inside a line, dropped where it leads or ends one; `left` bytes are
// left at `p`. Moves `p` and `o` on and changes `line` as the step goes; returns whether the
// steps stop there (before the step, untouched, where dropping white space may cut a
// character: see TrimMayCut).
template <class Simd, StepText kText>
QV_ALWAYS_INLINE bool TakeOtherStep(const StepBytes<Simd>& s, StepBits b, const unsigned char*& p,
                                    std::ptrdiff_t left, char*& o, char* out, std::uint64_t base,
                                    LineState& line) {
  // A space is kept when text or other white space comes before it, and the white space
  // neither leads its line nor ends it.
  const std::uint64_t after_text = !line.line_start && !line.last_space ? 1u : 0u;
  const std::uint64_t first_spaces = b.space & ((b.text | b.white) << 1 | after_text);
  const std::uint64_t leads_line = line.line_start ? 1u : 0u;
  if ((b.text | b.white | first_spaces) == ~std::uint64_t{0} && (b.white & leads_line) == 0) {
    // Nothing to drop, no break.
    StoreStep<Simd, true>(s, o);
    o += kStepSize;
    line.line_start = false;
    line.last_space = b.space >> 63 != 0;
    // The white space the step ends in waits for what follows: text keeps it, a break
    // drops it.
    const int tail = std::countl_zero(b.text);
    if (tail == 0)
      line.pending = kNoPosition;
    else if (tail < kStepSize || line.pending == kNoPosition)
      line.pending = base + static_cast<std::uint64_t>(o - out) - static_cast<std::uint64_t>(tail);
    p += kStepSize;
    return false;
  }
  // The step ends before the first byte it cannot take, and before a CR in its last byte,
  // whose LF may come next.
  int n = std::countr_zero(~(b.text | b.space | b.white | b.lf | b.cr));
  if (n == 0) return true;  // at a byte no step takes
  if (n == kStepSize && b.cr >> 63) --n;
  const std::uint64_t in_step = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  b.text &= in_step;
  b.space &= in_step;
  b.white &= in_step;
  b.lf &= in_step;
  b.cr &= in_step;
  const std::uint64_t breaks = b.lf | b.cr;
  const std::uint64_t blank = b.space | b.white;
  // A CR LF is one line break.
  const int new_breaks = std::popcount(breaks) - std::popcount(b.lf & b.cr << 1);
  if (line.line_breaks + static_cast<std::uint64_t>(new_breaks) >= kMaxLines) return true;
  // White space from a line's start: adding the first bit of each such run carries
  // through it.
  const std::uint64_t line_starts = (breaks << 1 | leads_line) & blank;
  const std::uint64_t leading = blank & ~(blank + line_starts);
  // White space before a break is looked for in every step: a branch on whether some kept
  // run ends at one is mispredicted too often where most steps hold a break. The white space
  // between words here is mostly a byte or three, so the rounds for longer runs are skipped
  // when there are none: 5 to 7 % faster on such text.
  const std::uint64_t trailing = SpacesBeforeBreak<true>(blank, breaks) & ~leading;
  if constexpr (kText != StepText::kUtf8) {
    // The first byte of each run of trailing white space that starts in the step.
    const std::uint64_t pending_before = line.pending != kNoPosition ? 1u : 0u;
    for (std::uint64_t firsts = trailing & ~(trailing << 1 | pending_before); firsts != 0;
         firsts &= firsts - 1)
      if (TrimMayCut<kText>(p + std::countr_zero(firsts))) return true;
  }
  // The white space written before this step is trailing when a break comes before text.
  if (line.pending != kNoPosition && (b.text | breaks) != 0) {
    if (std::countr_zero(breaks) < std::countr_zero(b.text)) {
      // Written in an earlier piece: taken back by the caller.
      if (line.pending < base || TrimMayCut<kText>(out + (line.pending - base))) return true;
      o = out + (line.pending - base);
    }
    line.pending = kNoPosition;
  }
  const std::uint64_t drop = leading | trailing;
  const std::uint64_t keep = (b.text | b.white | first_spaces) & in_step & ~drop;
  o = KeepOtherBytes<Simd>(s, p, left, keep, in_step, o);
  line.line_breaks += static_cast<std::uint64_t>(new_breaks);
  // The masks are disjoint, so comparing them compares their last bytes.
  const bool line_ends = breaks > b.text;
  const bool has_text = b.text != 0 || !line.line_start;
  line.line_start = line_ends || !has_text;
  line.last_space = !line.line_start && (b.space >> (n - 1) & 1) != 0;
  const std::uint64_t tail = in_step & ~UpToLastText(b.text);
  if (line.line_start || tail == 0) {
    line.pending = kNoPosition;
  } else if (b.text != 0 || line.pending == kNoPosition) {
    // The white space the step ends in starts in it, at its first kept byte.
    line.pending = base + static_cast<std::uint64_t>(o - out) -
                   static_cast<std::uint64_t>(std::popcount(keep & tail));
  }
  p += n;
  // A byte the step stopped at only for being near its end (the start of a character that
  // ends in the next step), or a CR held back for its LF, starts the next step.
  return n < kStepSize - 2 && *p != '\r';
}

// Takes steps from `p` on, the first of which holds bytes that Classify leaves out, with
// other white space and three-byte characters told apart too, up to the second step in a
// row that Classify takes whole, which is left to the common steps. Out of line: its
// registers would crowd those of the common steps.
template <class Simd, StepText kText, bool kWideClass = false>
QV_NEVER_INLINE OneStep TakeOtherSteps(const unsigned char* p, const unsigned char* end, char* o,
                                       char* out, std::uint64_t base, const LineState& line,
                                       const HighByteTable& table) {
  const HighTables<Simd> high = LoadHighTables<Simd>(table);
  // Locals of their own, not the value returned: the stores through `o` could reach that one,
  // and every step would then write the state back to memory.
  const unsigned char* at = p;
  char* to = o;
  LineState state = line;
  bool stop = false;
  // As in the common steps: 1 when the step before took a lead in its last byte, whose
  // continuation starts this step.
  std::uint64_t carry = 0;
  // In UTF-8 the two bytes after the step are looked at too, in a double-byte code page one.
  for (int common = 0; end - at >= kStepSize + (kText == StepText::kUtf8         ? 2
                                                : kText == StepText::kDoubleByte ? 1
                                                                                 : 0);) {
    const StepBytes<Simd> s = LoadStep<Simd>(at);
    std::uint64_t next_carry = 0;
    StepBits b = Classify<Simd, kText>(s, high, at, &next_carry);
    b.text |= carry;
    if constexpr (kText == StepText::kDoubleByte)
      b.text |= DoubleByteText<Simd, kWideClass>(s.v, at, *table.double_byte, carry, &next_carry);
    if ((b.text | b.space | b.lf | b.cr | kLastTwo) == ~std::uint64_t{0}) {
      if (++common == 2) break;
    } else {
      common = 0;
    }
    AddOtherCharacters<Simd, kText>(s, high, at, b);
    const unsigned char* const from = at;
    stop = TakeOtherStep<Simd, kText>(s, b, at, end - at, to, out, base, state);
    if (at != from) carry = at - from == kStepSize ? next_carry : 0;
    if (stop) break;
  }
  if (carry != 0) {
    // Back to the lead, as the common steps do.
    --at;
    --to;
  }
  // Too near the end for one of these steps: the steps stop.
  return {at, to, state, stop || at == p};
}

// The steps from `p` on, as declared in flatten_steps.h, for the wrapper `Simd`;
// `kWideClass` says that the double-byte code page's first class is checked with its
// common set (see RunSteps).
template <class Simd, StepText kText, bool kWideClass = false>
StepStop TakeSteps(const unsigned char* p, const unsigned char* end, char* o, char* out,
                   std::uint64_t base, const LineState& start, const HighByteTable& table) {
  // The fields the steps change, in locals of their own that no store through `o` can reach.
  bool line_start = start.line_start;
  bool last_space = start.last_space;
  std::uint64_t pending = start.pending;
  std::uint64_t line_breaks = start.line_breaks;
  // 1 when the step before took the lead of a two-byte character in its last byte: the
  // continuation that starts this step is text. Such a step does not start at a character,
  // so the steps never stop there: they give the lead back first.
  std::uint64_t carry = 0;
  // The common steps run in the inner loop, which calls nothing, so that its constants
  // stay in registers; a step holding bytes that Classify leaves out ends it and goes on
  // its own.
  for (bool other = false;; other = false) {
    const HighTables<Simd> high = LoadHighTables<Simd>(table);
    // In UTF-8 and in a double-byte code page the byte after the step is looked at too.
    while (end - p >=
           kStepSize + (kText == StepText::kUtf8 || kText == StepText::kDoubleByte ? 1 : 0)) {
      const StepBytes<Simd> s = LoadStep<Simd>(p);
      std::uint64_t next_carry = 0;
      StepBits b = Classify<Simd, kText>(s, high, p, &next_carry);
      b.text |= carry;
      if constexpr (kText == StepText::kDoubleByte)
        b.text |= DoubleByteText<Simd, kWideClass>(s.v, p, *table.double_byte, carry, &next_carry);
      // A space is kept when text comes before it and no break after it, through spaces only.
      const std::uint64_t after_text = !line_start && !last_space ? 1u : 0u;
      std::uint64_t first_spaces = b.space & (b.text << 1 | after_text);
      if ((b.text | first_spaces) == ~std::uint64_t{0}) {
        // Text and single spaces only, none leading the step's text: nothing to drop, no break.
        StoreStep<Simd, false>(s, o);
        o += kStepSize;
        p += kStepSize;
        line_start = false;
        last_space = b.space >> 63 != 0;
        pending = last_space ? base + static_cast<std::uint64_t>(o - out) - 1 : kNoPosition;
        carry = next_carry;
        continue;
      }
      // The step ends before the first byte it cannot take, and before a CR in its last byte,
      // whose LF may come next.
      const std::uint64_t taken = b.text | b.space | b.lf | b.cr;
      int n = std::countr_zero(~taken);
      // A step that stops at white space other than spaces goes on its own; one that stops
      // at another byte Classify leaves out stops before it, unless that byte only starts a
      // character in the step's last two bytes, which waits for the next step.
      if (n < kStepSize - 2) [[unlikely]] {
        if constexpr (kText == StepText::kUtf8) {
          const std::uint64_t more = MoreText(p, taken);
          if (more == kGoesOnItsOwn) {
            other = true;
            break;
          }
          b.text |= more;
          first_spaces = b.space & (b.text << 1 | after_text);
          n = std::countr_zero(~(taken | more));
        } else if (StartsWhiteSpace<kText>(p + n, table)) {
          // Inline: in a double-byte code page the steps stop at every character.
          other = true;
          break;
        }
      }
      if (n == 0) break;  // at a byte no step takes
      if (n == kStepSize && b.cr >> 63) --n;
      const std::uint64_t in_step = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
      b.text &= in_step;
      b.space &= in_step;
      b.lf &= in_step;
      b.cr &= in_step;
      const std::uint64_t breaks = b.lf | b.cr;
      // A CR LF is one line break.
      const int new_breaks = std::popcount(breaks) - std::popcount(b.lf & b.cr << 1);
      if (line_breaks + static_cast<std::uint64_t>(new_breaks) >= kMaxLines) break;
      // The white space written before this step is trailing when a break comes before text.
      if (pending != kNoPosition && (b.text | breaks) != 0) {
        if (std::countr_zero(breaks) < std::countr_zero(b.text)) {
          if (pending < base) break;  // written in an earlier piece: taken back by the caller
          if (TrimMayCut<kText>(out + (pending - base))) break;
          o = out + (pending - base);
        }
        pending = kNoPosition;
      }
      // A run of spaces ends where adding its first bit carries out of it; only when some run
      // ends at a break does the longer search for white space before breaks pay.
      const std::uint64_t firsts = first_spaces & in_step;
      const std::uint64_t run_ends = (b.space + firsts) & ~b.space;
      std::uint64_t keep = b.text | firsts;
      if ((run_ends & breaks) != 0) keep &= ~SpacesBeforeBreak(b.space, breaks);
      o = PackStep<Simd, false>(s, keep, o);
      line_breaks += static_cast<std::uint64_t>(new_breaks);
      // The masks are disjoint, so comparing them compares their last bytes.
      const bool line_ends = breaks > b.text;
      const bool has_text = b.text != 0 || !line_start;
      const bool ends_in_space = (b.space >> (n - 1) & 1) != 0;
      line_start = line_ends || !has_text;
      last_space = !line_ends && ends_in_space && has_text;
      const std::uint64_t space_at = base + static_cast<std::uint64_t>(o - out) - 1;
      pending = !last_space ? kNoPosition : pending == kNoPosition ? space_at : pending;
      p += n;
      carry = n == kStepSize ? next_carry : 0;
      // A CR is held back for its LF, and a byte the step stopped at only for being near its
      // end (a character that ends in the next step) starts the next step; the next step
      // stops at once, taking nothing, if it cannot take that byte either.
      if (n < kStepSize - 2 && *p != '\r') break;
    }
    if (carry != 0) {
      // Back to the lead taken with the last step. The state stays the one after it: a space
      // before the lead would leave another, but the lead is text, whatever takes it next, and
      // text leaves the same state after it.
      --p;
      --o;
      carry = 0;
    }
    if (!other) break;
    const OneStep step = TakeOtherSteps<Simd, kText, kWideClass>(
        p, end, o, out, base,
        {line_start, last_space, false, false, pending, line_breaks, start.pending_byte}, table);
    p = step.p;
    o = step.o;
    line_start = step.line.line_start;
    last_space = step.line.last_space;
    pending = step.line.pending;
    line_breaks = step.line.line_breaks;
    if (step.stop) break;
  }
  return {p,
          o,
          {line_start, last_space, start.after_cr, start.limit_reached, pending, line_breaks,
           start.pending_byte}};
}

// Returns TakeSteps for the wrapper `Simd`: a double-byte code page whose first class of
// leads the steps check with the common set has AVX2 and AVX-512 steps of its own, so that
// the others do not pay for that check. The SSSE3 steps have none: with them, the other
// code pages' steps came out 2 to 4 % slower.
template <class Simd, StepText kText>
QV_ALWAYS_INLINE StepStop RunSteps(const unsigned char* p, const unsigned char* end, char* o,
                                   char* out, std::uint64_t base, const LineState& line,
                                   const HighByteTable& table) {
  if constexpr (kText == StepText::kDoubleByte && StepBytes<Simd>::kCount <= 2)
    if (table.double_byte->wide_first_class)
      return TakeSteps<Simd, kText, true>(p, end, o, out, base, line, table);
  return TakeSteps<Simd, kText>(p, end, o, out, base, line, table);
}

// The steps for the wrapper `Simd` on text of the kind `kText`, as an entry point.
template <class Simd, StepText kText>
StepStop Steps(const unsigned char* p, const unsigned char* end, char* o, char* out,
               std::uint64_t base, const LineState& line, const HighByteTable& table) {
  return RunSteps<Simd, kText>(p, end, o, out, base, line, table);
}

// The entry points of the steps for the wrapper `Simd`, by StepText.
template <class Simd>
constexpr StepFunctions kStepFunctions = {
    Steps<Simd, StepText::kAscii>, Steps<Simd, StepText::kUtf8>, Steps<Simd, StepText::kSingleByte>,
    Steps<Simd, StepText::kDoubleByte>};

}  // namespace
}  // namespace qv
