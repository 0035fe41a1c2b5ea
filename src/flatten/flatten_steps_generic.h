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
// Included by the file of each kernel right after flatten_isa_begin.h, which opens its
// target region and names its namespace (QV_STEPS_ISA), after every other header it needs:
// everything here is that kernel's own, in qv::flatten::<its instruction set>. The parts:
// flatten_steps_classify.h, flatten_steps_store.h, flatten_steps_lines.h,
// flatten_steps_other.h and, for double-byte code pages, flatten_double_byte.h.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "flatten/flatten_double_byte.h"
#include "flatten/flatten_steps.h"
#include "flatten/flatten_steps_classify.h"
#include "flatten/flatten_steps_lines.h"
#include "flatten/flatten_steps_other.h"
#include "flatten/flatten_steps_store.h"

#ifndef QV_STEPS_ISA
#error "included by an instruction set's file, between flatten_isa_begin.h and flatten_isa_end.h"
#endif

namespace qv::flatten::QV_STEPS_ISA {
namespace {

// Every loop over the registers of a step, and the rounds of SpacesBeforeBreak, are unrolled
// by a pragma: GCC leaves loops of two rounds rolled, and then the step's registers go
// through memory, each round shifts its mask by a variable count and builds its constants
// again.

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
      // This tail is TakeOtherStep's written out: with its helpers (FirstBytes, CountBreaks,
      // DropTrailingBefore) the common steps of UTF-8 text are slower (docs/kernels.md).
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
// code pages' steps came out slower (docs/kernels.md, "Measured choices").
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
    Steps<Simd, StepText::kMultiByteWithoutTables>, Steps<Simd, StepText::kUtf8>,
    Steps<Simd, StepText::kSingleByte>, Steps<Simd, StepText::kDoubleByte>};

}  // namespace
}  // namespace qv::flatten::QV_STEPS_ISA
