// Classifying 16 bytes at a time for the flattener's fast path: which bytes are plain
// ASCII text, spaces or tabs, or pieces of two-byte UTF-8 characters. Two versions with
// the same results: SSE2 (every x86-64 has it) and portable word-at-a-time code.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "flatten/cpu_features.h"

#ifdef QV_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace qv {

// The bytes a block handles at a time.
inline constexpr int kBlockSize = 16;

// One bit per byte of a block (bit i for byte i) for each kind of byte the fast path
// tells apart.
struct BlockBits {
  std::uint32_t text;   // 0x20 to 0x7F, or TAB
  std::uint32_t space;  // 0x20 or TAB
  std::uint32_t lead;   // C2 to DF: the first byte of a two-byte UTF-8 character
  std::uint32_t cont;   // 80 to BF: a UTF-8 continuation byte
  std::uint32_t c2;     // C2: the lead byte of U+0085 and U+00A0
  std::uint32_t nel;    // 85 or A0: the second byte of U+0085 or U+00A0 after a C2
};

// Portable classification, eight bytes in one 64-bit word at a time.
struct WordBlocks {
  // Returns the bits of the 16 bytes at `p`.
  static BlockBits Classify(const unsigned char* p) {
    const Word lo = Classify(Load(p));
    const Word hi = Classify(Load(p + 8));
    return {Join(lo.text, hi.text), Join(lo.space, hi.space), Join(lo.lead, hi.lead),
            Join(lo.cont, hi.cont), Join(lo.c2, hi.c2),       Join(lo.nel, hi.nel)};
  }

  // Copies the 16 bytes at `p` to `o` with every TAB made a space.
  static void StoreText(const unsigned char* p, char* o) {
    for (int half = 0; half < 2; ++half) {
      const std::uint64_t x = Load(p + 8 * half);
      const std::uint64_t tabs = Equal(x, 0x09) >> 7;  // 1 in each byte holding a TAB
      Store(o + 8 * half, x ^ (tabs * (0x09 ^ 0x20)));
    }
  }

 private:
  static constexpr std::uint64_t kOnes = 0x0101010101010101u;
  static constexpr std::uint64_t kHigh = 0x8080808080808080u;

  // The 0x80 flags of one word, one per byte.
  struct Word {
    std::uint64_t text, space, lead, cont, c2, nel;
  };

  // Returns the eight bytes at `p`, byte i in bits 8i to 8i+7.
  static std::uint64_t Load(const unsigned char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = ByteSwap(x);
    return x;
  }

  // Writes `x` as eight bytes at `o`, byte i from bits 8i to 8i+7.
  static void Store(char* o, std::uint64_t x) {
    if constexpr (std::endian::native == std::endian::big) x = ByteSwap(x);
    std::memcpy(o, &x, sizeof x);
  }

  // Returns `x` with its bytes in reverse order.
  static std::uint64_t ByteSwap(std::uint64_t x) {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i, x >>= 8) r = r << 8 | (x & 0xFF);
    return r;
  }

  // Returns 0x80 in each byte of `x` equal to `c`, else 0 (exact: no carries between bytes).
  static std::uint64_t Equal(std::uint64_t x, std::uint8_t c) {
    const std::uint64_t t = x ^ (kOnes * c);
    return ~(((t & ~kHigh) + ~kHigh) | t) & kHigh;
  }

  // Returns the flags of the eight bytes of `x`.
  static Word Classify(std::uint64_t x) {
    Word w;
    const std::uint64_t tab = Equal(x, 0x09);
    // Below 0x80 and at least 0x20: the low seven bits plus 0x60 reach the top bit.
    w.text = ((((x & ~kHigh) + kOnes * 0x60) & ~x) & kHigh) | tab;
    w.space = Equal(x, 0x20) | tab;
    // 110xxxxx but not C0 or C1, whose low bits 1-4 are all zero.
    w.lead = Equal(x & (kOnes * 0xE0), 0xC0) & ~Equal(x & (kOnes * 0x1E), 0);
    w.cont = Equal(x & (kOnes * 0xC0), 0x80);
    w.c2 = Equal(x, 0xC2);
    w.nel = Equal(x, 0x85) | Equal(x, 0xA0);
    return w;
  }

  // Returns one bit per byte flag of `flags` (bit i for byte i).
  static std::uint32_t Bits(std::uint64_t flags) {
    return static_cast<std::uint32_t>(((flags >> 7) * 0x0102040810204080u) >> 56);
  }

  // Returns the bits of two words as one 16-bit mask.
  static std::uint32_t Join(std::uint64_t lo, std::uint64_t hi) { return Bits(lo) | Bits(hi) << 8; }
};

#ifdef QV_HAVE_SSE2
// Classification with SSE2: one 16-byte register per block.
struct Sse2Blocks {
  // Returns the bits of the 16 bytes at `p`.
  static BlockBits Classify(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i tab = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x09));
    // Signed compares: 0x20-0x7F are the bytes above 0x1F; C2-DF are -62 to -33;
    // 80-BF are the bytes below -64.
    const __m128i text = _mm_or_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), tab);
    const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x20)), tab);
    const __m128i lead =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)));
    const __m128i cont = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
    const __m128i c2 = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2)));
    const __m128i nel = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0x85))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xA0))));
    return {Bits(text), Bits(space), Bits(lead), Bits(cont), Bits(c2), Bits(nel)};
  }

  // Copies the 16 bytes at `p` to `o` with every TAB made a space.
  static void StoreText(const unsigned char* p, char* o) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i tab = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x09));
    const __m128i text = _mm_xor_si128(v, _mm_and_si128(tab, _mm_set1_epi8(0x09 ^ 0x20)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), text);
  }

 private:
  // Returns one bit per byte of `flags` whose top bit is set.
  static std::uint32_t Bits(__m128i flags) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(flags));
  }
};
#endif

}  // namespace qv
