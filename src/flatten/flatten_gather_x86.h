// Packing 16 bytes with the byte shuffle of SSSE3, for the SSSE3 and AVX2 wrappers: the
// shuffle indices that gather the kept bytes of each half of 16, and the store of both halves.
#pragma once

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "flatten/cpu_features.h"

#ifndef QV_STEPS_ISA
#error "included by an instruction set's file, between flatten_isa_begin.h and flatten_isa_end.h"
#endif

namespace qv::flatten::QV_STEPS_ISA {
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

}  // namespace
}  // namespace qv::flatten::QV_STEPS_ISA
