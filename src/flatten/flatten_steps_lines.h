// The steps' line masks: the white space a line ends in, the line breaks a step holds, and
// the white space written before a step that a break makes trailing.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "flatten/cpu_features.h"
#include "flatten/flatten.h"
#include "flatten/flatten_steps.h"

#ifndef QV_STEPS_ISA
#error "included by an instruction set's file, between flatten_isa_begin.h and flatten_isa_end.h"
#endif

namespace qv::flatten::QV_STEPS_ISA {
namespace {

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

// Returns the bits of the step up to and including its last text, of `text`.
QV_ALWAYS_INLINE std::uint64_t UpToLastText(std::uint64_t text) {
  return text == 0 ? 0 : ~std::uint64_t{0} >> std::countl_zero(text);
}

// Returns the bits of a step's first `n` bytes, `n` from 1 to kStepSize.
QV_ALWAYS_INLINE std::uint64_t FirstBytes(int n) {
  return n == kStepSize ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// Returns the line breaks of the LFs `lf` and CRs `cr` of a step: a CR LF is one.
QV_ALWAYS_INLINE int CountBreaks(std::uint64_t lf, std::uint64_t cr) {
  return std::popcount(lf | cr) - std::popcount(lf & cr << 1);
}

// The white space written before a step, from `pending`, is trailing when a break of `breaks`
// comes before the step's text `text`: `o` goes back to it. Returns false, changing nothing,
// where the steps stop instead: that white space was written in an earlier piece (the
// caller takes it back) or dropping it may cut a character (see TrimMayCut). Once the step
// holds text or a break, nothing before it is pending.
template <StepText kText>
QV_ALWAYS_INLINE bool DropTrailingBefore(std::uint64_t text, std::uint64_t breaks,
                                         std::uint64_t& pending, char*& o, char* out,
                                         std::uint64_t base) {
  if (pending == kNoPosition || (text | breaks) == 0) return true;
  if (std::countr_zero(breaks) < std::countr_zero(text)) {
    if (pending < base || TrimMayCut<kText>(out + (pending - base))) return false;
    o = out + (pending - base);
  }
  pending = kNoPosition;
  return true;
}

}  // namespace
}  // namespace qv::flatten::QV_STEPS_ISA
