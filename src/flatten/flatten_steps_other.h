// The steps taken on their own: those that hold white space other than spaces, which is
// kept inside a line and dropped at its ends.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "flatten/flatten_double_byte.h"
#include "flatten/flatten_steps.h"
#include "flatten/flatten_steps_classify.h"
#include "flatten/flatten_steps_lines.h"
#include "flatten/flatten_steps_store.h"

#ifndef QV_STEPS_ISA
#error "included by an instruction set's file, between flatten_isa_begin.h and flatten_isa_end.h"
#endif

namespace qv::flatten::QV_STEPS_ISA {
namespace {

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
  const std::uint64_t in_step = FirstBytes(n);
  b.text &= in_step;
  b.space &= in_step;
  b.white &= in_step;
  b.lf &= in_step;
  b.cr &= in_step;
  const std::uint64_t breaks = b.lf | b.cr;
  const std::uint64_t blank = b.space | b.white;
  const int new_breaks = CountBreaks(b.lf, b.cr);
  if (line.line_breaks + static_cast<std::uint64_t>(new_breaks) >= kMaxLines) return true;
  // White space from a line's start: adding the first bit of each such run carries
  // through it.
  const std::uint64_t line_starts = (breaks << 1 | leads_line) & blank;
  const std::uint64_t leading = blank & ~(blank + line_starts);
  // White space before a break is looked for in every step: a branch on whether some kept
  // run ends at one is mispredicted too often where most steps hold a break. The white space
  // between words here is mostly a byte or three, so the rounds for longer runs are skipped
  // when there are none (docs/kernels.md, "Measured choices").
  const std::uint64_t trailing = SpacesBeforeBreak<true>(blank, breaks) & ~leading;
  if constexpr (kText != StepText::kUtf8) {
    // The first byte of each run of trailing white space that starts in the step.
    const std::uint64_t pending_before = line.pending != kNoPosition ? 1u : 0u;
    for (std::uint64_t firsts = trailing & ~(trailing << 1 | pending_before); firsts != 0;
         firsts &= firsts - 1)
      if (TrimMayCut<kText>(p + std::countr_zero(firsts))) return true;
  }
  if (!DropTrailingBefore<kText>(b.text, breaks, line.pending, o, out, base)) return true;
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

}  // namespace
}  // namespace qv::flatten::QV_STEPS_ISA
