// Writing a step's kept bytes: the whole step, the step packed to the bytes it keeps, or the
// step around the one run it drops, TABs made spaces, over the wrapper of
// flatten_steps_generic.h.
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

}  // namespace
}  // namespace qv::flatten::QV_STEPS_ISA
