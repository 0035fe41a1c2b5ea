// The step kernel written once over a per-instruction-set wrapper `Simd`, which gives, for
// one register of Simd::kWidth bytes:
//   V                      the register type;
//   Load(p), Store(o, v)   unaligned loads and stores;
//   Splat(c)               `c` in every byte;
//   Eq(a, b), Gt(a, b)     byte compares (signed for Gt), FF where true;
//   And, Or, AndNot(a, b)  bitwise logic (AndNot is ~a & b);
//   Sub(a, b), MaxU(a, b)  byte subtraction, unsigned maximum;
//   Before(v, prev)        the byte before each byte of `v`, `prev` being the register before;
//   Zero()                 all bytes zero;
//   Mask(v)                one bit per byte of `v` (bit i for byte i), from its top bit;
//   Table(t)               the 16 bytes of `t` as a table for Lookup;
//   Lookup(table, index)   the byte of `table` at each byte of `index` (0 to 15);
//   HighNibbles(v)         the high four bits of each byte of `v`, as 0 to 15;
//   Pack(v, keep, o)       writes the bytes of `v` whose bits are set in `keep` at `o`, in
//                          order, and returns the position after them (writes kWidth bytes).
// Included by the file of each kernel first thing inside its target region, after every
// header it needs (those this one includes too): everything here is that kernel's own.
#pragma once

#include <emmintrin.h>

#include "convert/flatten_steps.h"

namespace qv {
namespace {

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

// One bit per byte of a step (bit i for byte i) for each kind of byte a step tells apart;
// a byte in none of them is one the step stops at.
struct StepBits {
  std::uint64_t text;   // kept as it is: ASCII from 0x21, or a character the step takes whole
  std::uint64_t space;  // 0x20 or TAB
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
  for (int i = 0; i < s.kCount; ++i) s.v[i] = Simd::Load(p + Simd::kWidth * i);
  return s;
}

// Returns the bits of the flags `flags` (FF in a byte where true) of the register that
// starts `at` bytes into the step, in their place among the step's bits.
template <class Simd>
QV_ALWAYS_INLINE std::uint64_t StepMask(typename Simd::V flags, int at) {
  return static_cast<std::uint64_t>(Simd::Mask(flags)) << at;
}

// Returns FF in the bytes of `v` that are the second byte of a two-byte UTF-8 character
// other than U+0085 and U+00A0 (white space), given the byte before each in `before`.
template <class Simd>
QV_ALWAYS_INLINE typename Simd::V SecondBytes(typename Simd::V v, typename Simd::V before) {
  using S = Simd;
  // Less 66, the leads C2 to DF (-62 to -33 signed) are the only bytes below -98.
  const auto after_lead = S::Gt(S::Splat(-98), S::Sub(before, S::Splat(66)));
  const auto continuation = S::Gt(S::Splat(-64), v);  // 80 to BF
  const auto white = S::And(S::Eq(before, S::Splat(static_cast<char>(0xC2))),
                            S::Or(S::Eq(v, S::Splat(static_cast<char>(0x85))),
                                  S::Eq(v, S::Splat(static_cast<char>(0xA0)))));
  return S::AndNot(white, S::And(after_lead, continuation));
}

// The tables of HighByteTable in registers, and the bit of each high nibble.
template <class Simd>
struct HighTables {
  typename Simd::V stop;
  typename Simd::V nibble_bit;
};

// Bit h - 8 for each high nibble h from 8; none below.
alignas(16) inline constexpr std::array<std::uint8_t, 16> kNibbleBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

// Returns the registers for `table`.
template <class Simd>
QV_ALWAYS_INLINE HighTables<Simd> LoadHighTables(const HighByteTable& table) {
  return {Simd::Table(table.stop), Simd::Table(kNibbleBits)};
}

// Returns FF in the bytes of `v` from 0x80 that a single-byte code page's table lets through
// as text: the bit of a byte's high nibble is not in the entry of its low nibble.
template <class Simd>
QV_ALWAYS_INLINE typename Simd::V OrdinaryHighBytes(typename Simd::V v, const HighTables<Simd>& t) {
  using S = Simd;
  const auto stops = S::And(S::Lookup(t.stop, S::And(v, S::Splat(0x0F))),
                            S::Lookup(t.nibble_bit, S::HighNibbles(v)));
  const auto high = S::Gt(S::Zero(), v);  // signed: 80 to FF
  return S::And(high, S::Eq(stops, S::Zero()));
}

// Returns the bits of the step `s`. With UTF-8, a lead byte is text only when a good second
// byte follows it within the step; a continuation byte first in the step has no lead.
// Pairs are looked for in every step, even all-ASCII ones: a branch on whether a step has
// any would be mispredicted all through text that mixes the two.
template <class Simd, StepText kText>
QV_ALWAYS_INLINE StepBits Classify(const StepBytes<Simd>& s, const HighTables<Simd>& high) {
  using S = Simd;
  StepBits b{0, 0, 0, 0};
  for (int i = 0; i < s.kCount; ++i) {
    const typename S::V v = s.v[i];
    const int at = S::kWidth * i;
    b.text |= StepMask<S>(S::Gt(v, S::Splat(kSpace)), at);  // signed: 21 to 7F
    b.space |= StepMask<S>(S::Or(S::Eq(v, S::Splat(kSpace)), S::Eq(v, S::Splat(kTab))), at);
    b.lf |= StepMask<S>(S::Eq(v, S::Splat(kLf)), at);
    b.cr |= StepMask<S>(S::Eq(v, S::Splat(kCr)), at);
  }
  // Apart from the loop above: all of the step's compares at once need more registers than
  // there are.
  if constexpr (kText == StepText::kUtf8) {
    std::uint64_t second = 0;
    for (int i = 0; i < s.kCount; ++i)
      second |= StepMask<S>(SecondBytes<S>(s.v[i], S::Before(s.v[i], i ? s.v[i - 1] : S::Zero())),
                            S::kWidth * i);
    b.text |= second | second >> 1;
  }
  if constexpr (kText == StepText::kSingleByte) {
    for (int i = 0; i < s.kCount; ++i)
      b.text |= StepMask<S>(OrdinaryHighBytes<S>(s.v[i], high), S::kWidth * i);
  }
  return b;
}

// Writes the step's bytes whose bits are set in `keep` at `o`, in order, with TABs made
// spaces, and returns the position after them. Only bytes a step keeps come out right: of
// those, TAB is the only one below a space, so raising each byte to a space does it.
template <class Simd>
QV_ALWAYS_INLINE char* PackStep(const StepBytes<Simd>& s, std::uint64_t keep, char* o) {
  for (int i = 0; i < s.kCount; ++i)
    o = Simd::Pack(Simd::MaxU(s.v[i], Simd::Splat(kSpace)),
                   static_cast<std::uint32_t>(keep >> (Simd::kWidth * i)), o);
  return o;
}

// Writes the whole step at `o` with TABs made spaces.
template <class Simd>
QV_ALWAYS_INLINE void StoreStep(const StepBytes<Simd>& s, char* o) {
  for (int i = 0; i < s.kCount; ++i)
    Simd::Store(o + Simd::kWidth * i, Simd::MaxU(s.v[i], Simd::Splat(kSpace)));
}

// Returns the spaces of `space` from which only spaces lead to a break of `breaks` within
// the step: white space at the end of a line.
QV_ALWAYS_INLINE std::uint64_t SpacesBeforeBreak(std::uint64_t space, std::uint64_t breaks) {
  // Each round doubles the distance looked ahead: reach holds the bytes from which a break
  // is reached through spaces alone, run the bytes from which the next spaces are all spaces.
  std::uint64_t reach = breaks, run = space;
  for (int shift = 1; shift < 64; shift *= 2) {
    reach |= run & reach >> shift;
    run &= run >> shift;
  }
  return reach & space;
}

// The steps from `p` on, as declared in flatten_steps.h, for the wrapper `Simd`.
template <class Simd, StepText kText>
StepStop TakeSteps(const unsigned char* p, const unsigned char* end, char* o, char* out,
                   std::uint64_t base, const LineState& start, const HighByteTable& table) {
  const HighTables<Simd> high = LoadHighTables<Simd>(table);
  // The fields the steps change, in locals of their own that no store through `o` can reach.
  bool line_start = start.line_start;
  bool last_space = start.last_space;
  std::uint64_t pending = start.pending;
  std::uint64_t line_breaks = start.line_breaks;
  while (end - p >= kStepSize) {
    const StepBytes<Simd> s = LoadStep<Simd>(p);
    StepBits b = Classify<Simd, kText>(s, high);
    // A space is kept when text comes before it and no break after it, through spaces only.
    const std::uint64_t after_text = !line_start && !last_space ? 1u : 0u;
    const std::uint64_t first_spaces = b.space & (b.text << 1 | after_text);
    if ((b.text | first_spaces) == ~std::uint64_t{0}) {
      // Text and single spaces only, none leading the step's text: nothing to drop, no break.
      StoreStep(s, o);
      o += kStepSize;
      p += kStepSize;
      line_start = false;
      last_space = b.space >> 63 != 0;
      pending = last_space ? base + static_cast<std::uint64_t>(o - out) - 1 : kNoPosition;
      continue;
    }
    // The step ends before the first byte it cannot take, and before a CR in its last byte,
    // whose LF may come next.
    int n = std::countr_zero(~(b.text | b.space | b.lf | b.cr));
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
    o = PackStep(s, keep, o);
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
    // A CR is held back for its LF, and a byte the step stopped at only for being its last
    // (a lead whose second byte comes next) starts the next step; the next step stops at
    // once, taking nothing, if it cannot take that byte either.
    if (n < kStepSize - 1 && *p != '\r') break;
  }
  LineState line = start;
  line.line_start = line_start;
  line.last_space = last_space;
  line.pending = pending;
  line.line_breaks = line_breaks;
  return {p, o, line};
}

}  // namespace
}  // namespace qv
