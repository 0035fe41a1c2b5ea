#include "convert/flatten_shuffle.h"

#ifdef QV_HAVE_SHUFFLE

#include <tmmintrin.h>

#include <array>
#include <bit>

#include "convert/flatten.h"

// The helpers of one step go into it whole: a call per step would cost more than the step.
#ifdef __GNUC__
#define QV_STEP_HELPER QV_SHUFFLE_TARGET __attribute__((always_inline)) inline
#else
#define QV_STEP_HELPER __forceinline
#endif

namespace qv {
namespace {

// For each set of bytes to keep out of eight (bit i for byte i), the shuffle indices that
// gather those bytes at the front, in order.
constexpr std::array<std::uint64_t, 256> MakeGatherTable() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    int at = 0;
    for (unsigned i = 0; i < 8; ++i)
      if (keep >> i & 1) table[keep] |= std::uint64_t{i} << (8 * at++);
  }
  return table;
}

alignas(64) constexpr std::array<std::uint64_t, 256> kGather = MakeGatherTable();

// One bit per byte of a step (bit i for byte i) for each kind of byte a step tells apart;
// a byte in none of them is one the step stops at.
struct StepBits {
  std::uint64_t text;   // kept as it is: ASCII from 0x21, or a valid two-byte character
  std::uint64_t space;  // 0x20 or TAB
  std::uint64_t lf;     // LF
  std::uint64_t cr;     // CR
};

// Returns the bits of the flags `v` (0 or FF in each byte), shifted to the place of the
// `half`th 16 bytes of the step.
QV_STEP_HELPER std::uint64_t Bits(__m128i flags, int half) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(flags)))
         << (16 * half);
}

// Adds the bits of the 16 bytes `v`, the `half`th of the step, to `b`; returns the bits of
// the bytes with the top bit set.
QV_STEP_HELPER std::uint64_t ClassifyAscii(__m128i v, int half, StepBits& b) {
  b.text |= Bits(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x20)), half);  // signed: 21 to 7F
  b.space |= Bits(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x09))),
      half);
  b.lf |= Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A)), half);
  b.cr |= Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)), half);
  return Bits(v, half);
}

// Returns the lead-byte flags of `v`: C2 to DF, which are -62 to -33 signed.
QV_STEP_HELPER __m128i Leads(__m128i v) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)),
                       _mm_cmplt_epi8(v, _mm_set1_epi8(-32)));
}

// Returns the bits of the bytes of `v`, the `half`th 16 bytes of the step, that are the
// second byte of a two-byte character other than U+0085 and U+00A0 (white space); `prev` is
// the 16 bytes before (zero for the first), whose last byte may be the lead.
QV_STEP_HELPER std::uint64_t Seconds(__m128i v, __m128i prev, int half) {
  const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
  // The flags of the byte before each byte.
  const __m128i after_lead = _mm_alignr_epi8(Leads(v), Leads(prev), 15);
  const __m128i after_c2 = _mm_alignr_epi8(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(prev, c2), 15);
  const __m128i nel_or_nbsp =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0x85))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xA0))));
  const __m128i continuation = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));  // 80 to BF
  return Bits(_mm_andnot_si128(_mm_and_si128(after_c2, nel_or_nbsp),
                               _mm_and_si128(after_lead, continuation)),
              half);
}

// Returns the bits of the 64 bytes `v`. A lead byte is text only when a good second byte
// follows it within the step; a continuation byte first in the step has no lead.
template <bool kPairs>
QV_STEP_HELPER StepBits Classify(const __m128i (&v)[4]) {
  StepBits b{0, 0, 0, 0};
  const std::uint64_t high = ClassifyAscii(v[0], 0, b) | ClassifyAscii(v[1], 1, b) |
                             ClassifyAscii(v[2], 2, b) | ClassifyAscii(v[3], 3, b);
  if (kPairs && high != 0) {
    const std::uint64_t second = Seconds(v[0], _mm_setzero_si128(), 0) | Seconds(v[1], v[0], 1) |
                                 Seconds(v[2], v[1], 2) | Seconds(v[3], v[2], 3);
    b.text |= second | second >> 1;
  }
  return b;
}

// Returns the 16 bytes `v` with every TAB made a space.
QV_STEP_HELPER __m128i TabsToSpaces(__m128i v) {
  const __m128i tab = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x09));
  return _mm_xor_si128(v, _mm_and_si128(tab, _mm_set1_epi8(0x09 ^ 0x20)));
}

// Writes the bytes of `v` whose bits are set in `keep` (16 bits) at `o`, in order, and
// returns the position after them. Writes 16 bytes at `o` whatever `keep` is.
QV_STEP_HELPER char* Pack(__m128i v, std::uint32_t keep, char* o) {
  const std::uint32_t lo = keep & 0xFF, hi = keep >> 8;
  const __m128i gather = _mm_add_epi8(
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kGather[lo])),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kGather[hi]))),
      _mm_set_epi32(0x08080808, 0x08080808, 0, 0));
  const __m128i packed = _mm_shuffle_epi8(v, gather);
  const int low_count = std::popcount(lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o + low_count), _mm_unpackhi_epi64(packed, packed));
  return o + low_count + std::popcount(hi);
}

// Returns the spaces of `space` from which only spaces lead to a break of `breaks` within
// the step: white space at the end of a line.
QV_STEP_HELPER std::uint64_t SpacesBeforeBreak(std::uint64_t space, std::uint64_t breaks) {
  // Each round doubles the distance looked ahead: reach holds the bytes from which a break
  // is reached through spaces alone, run the bytes from which the next spaces are all spaces.
  std::uint64_t reach = breaks, run = space;
  for (int shift = 1; shift < 64; shift *= 2) {
    reach |= run & reach >> shift;
    run &= run >> shift;
  }
  return reach & space;
}

}  // namespace

template <bool kPairs>
QV_SHUFFLE_TARGET ShuffleStop ShuffleSteps(const unsigned char* p, const unsigned char* end,
                                           char* o, char* out, std::uint64_t base, LineState line) {
  // The state lives in locals: stores through `o` could otherwise change it, as far as the
  // compiler knows.
  bool line_start = line.line_start;
  bool last_space = line.last_space;
  std::uint64_t pending = line.pending;
  std::uint64_t line_breaks = line.line_breaks;
  while (end - p >= kShuffleStep) {
    __m128i v[4];
    for (int half = 0; half < 4; ++half)
      v[half] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
    StepBits b = Classify<kPairs>(v);
    // The step ends before the first byte it cannot take, and before a CR in its last byte,
    // whose LF may come next.
    int n = std::countr_zero(~(b.text | b.space | b.lf | b.cr));
    if (n > 0) {
      if (n == kShuffleStep && b.cr >> 63) --n;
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
      // A space is kept when text comes before it and no break after it, through spaces only.
      const std::uint64_t after_text = !line_start && !last_space ? 1u : 0u;
      const std::uint64_t first_spaces = b.space & (b.text << 1 | after_text);
      const std::uint64_t keep = b.text | (first_spaces & ~SpacesBeforeBreak(b.space, breaks));
      for (int half = 0; half < 4; ++half)
        o = Pack(TabsToSpaces(v[half]), static_cast<std::uint32_t>(keep >> (16 * half)) & 0xFFFF,
                 o);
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
      if (n == kShuffleStep || *p == '\r') continue;  // a CR is held back for its LF
    }
    break;  // at a byte no step takes
  }
  return {p, o, {line_start, last_space, pending, line_breaks}};
}

template ShuffleStop ShuffleSteps<true>(const unsigned char*, const unsigned char*, char*, char*,
                                        std::uint64_t, LineState);
template ShuffleStop ShuffleSteps<false>(const unsigned char*, const unsigned char*, char*, char*,
                                         std::uint64_t, LineState);

}  // namespace qv

#endif
