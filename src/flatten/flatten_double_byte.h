// The steps' part for a double-byte code page: which bytes of a step are ordinary characters,
// told by the code page's DoubleByteStepTables, over the same per-instruction-set wrapper as
// flatten_steps_generic.h (Mask, Table, Lookup, HighNibbles and the logic). Included by
// flatten_steps_generic.h, inside each kernel's target region.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "encoding/text_encoding.h"
#include "flatten/flatten_step_tables.h"
#include "flatten/flatten_steps.h"

#ifndef QV_STEPS_ISA
#error "included by an instruction set's file, between flatten_isa_begin.h and flatten_isa_end.h"
#endif

namespace qv::flatten::QV_STEPS_ISA {
namespace {

// The bit of each high nibble h in an entry of a DoubleByteStepTables::ByteSet: h % 8.
alignas(16) inline constexpr std::array<std::uint8_t, 16> kByteSetBits = {
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

// The bytes of one register as indices for looking up a ByteSet: byte shuffles look at an
// index's low nibble and give 0 for one from 0x80, so each half of a set is looked up only by
// the bytes of that half.
template <class Simd>
struct ByteSetIndex {
  typename Simd::V low;   // the byte itself: its low nibble below 0x80, else from 0x80
  typename Simd::V high;  // the byte ^ 0x80: its low nibble from 0x80, else from 0x80
  typename Simd::V bit;   // the bit of the byte's high nibble
};

// Returns the indices of the bytes of `v`.
template <class Simd>
QV_ALWAYS_INLINE ByteSetIndex<Simd> IndexBytes(typename Simd::V v) {
  using S = Simd;
  return {v, S::Xor(v, S::Splat(static_cast<char>(0x80))),
          S::Lookup(S::Table(kByteSetBits), S::HighNibbles(v))};
}

// Returns the bits of the bytes of `flags` that have their top bit set, in their place among
// the step's bits, `flags` starting `shift` bytes into the step.
template <class Simd, class Flags>
QV_ALWAYS_INLINE std::uint64_t StepFlags(Flags flags, int shift) {
  return static_cast<std::uint64_t>(Simd::Mask(flags)) << shift;
}

// Returns FF in the bytes indexed by `at` that are not in `set`.
template <class Simd>
QV_ALWAYS_INLINE auto NotInSet(const ByteSetIndex<Simd>& at,
                               const DoubleByteStepTables::ByteSet& set) {
  using S = Simd;
  const typename S::V entries =
      S::Or(S::Lookup(S::Table(set.low), at.low), S::Lookup(S::Table(set.high), at.high));
  return S::Eq(S::And(entries, at.bit), S::Zero());
}

// Returns FF in the bytes from 0x80 indexed by `at` that are not in `set`, which has none
// below 0x80; the bytes below 0x80 come out as FF or not, either way.
template <class Simd>
QV_ALWAYS_INLINE auto NotInHighSet(const ByteSetIndex<Simd>& at,
                                   const DoubleByteStepTables::ByteSet& set) {
  using S = Simd;
  return S::Eq(S::And(S::Lookup(S::Table(set.high), at.high), at.bit), S::Zero());
}

// Returns FF in the bytes of `v` outside `run`: a byte less the run's first, plus 0x80, is
// from -128 to -128 + the run's width in the run, and above that outside it, compared signed.
template <class Simd>
QV_ALWAYS_INLINE auto NotInRun(typename Simd::V v, const DoubleByteStepTables::ByteRun& run) {
  using S = Simd;
  return S::Gt(S::Sub(v, S::Table(run.less)), S::Table(run.top));
}

// Returns FF in the bytes of `v` that are leads with a slot in `runs` where one of the lead's
// runs holds the byte after it, the byte in the same place of `next`.
template <class Simd>
QV_ALWAYS_INLINE auto InSecondRuns(typename Simd::V v, typename Simd::V next,
                                   const DoubleByteStepTables::SecondRuns& runs) {
  using S = Simd;
  // LeadSlot of each byte.
  const typename S::V slot = S::And(S::Xor(v, S::HighNibbles(v)), S::Splat(0x0F));
  typename S::V in_run = S::Zero();
#pragma GCC unroll 2
  for (int r = 0; r < DoubleByteStepTables::SecondRuns::kRuns; ++r) {
    const typename S::V width = S::Lookup(S::Table(runs.width[r]), slot);
    const typename S::V past = S::Sub(next, S::Lookup(S::Table(runs.first[r]), slot));
    in_run = S::Or(in_run, S::Eq(S::MaxU(past, width), width));  // unsigned: past <= width
  }
  return S::And(in_run, S::Eq(S::Lookup(S::Table(runs.lead), slot), v));
}

// Returns, of the bits of bytes that may start a two-byte character, `lead_bytes`, those that
// do start one in a step that starts with a character: in each run of such bytes, the first,
// third and so on (the others are second bytes).
QV_ALWAYS_INLINE std::uint64_t StartingLeads(std::uint64_t lead_bytes) {
  constexpr std::uint64_t kEven = 0x5555555555555555u;
  const std::uint64_t run_starts = lead_bytes & ~(lead_bytes << 1);
  // Adding its first bit carries through a run and clears it: here, each run that starts
  // at an even byte.
  const std::uint64_t even_runs = lead_bytes & ~(lead_bytes + (run_starts & kEven));
  return (even_runs & kEven) | (lead_bytes & ~even_runs & ~kEven);
}

// Returns `pairs` with the bits of those of `leads`, in the step at `p`, that start an
// ordinary character with the byte after them by the pair table `pair_text`.
QV_ALWAYS_INLINE std::uint64_t AddPairTableLeads(std::uint64_t pairs, std::uint64_t leads,
                                                 const unsigned char* p,
                                                 const std::uint8_t* pair_text) {
  for (; leads != 0; leads &= leads - 1) {
    const int at = std::countr_zero(leads);
    pairs |= std::uint64_t{pair_text[(p[at] - 0x80) * 256 + p[at + 1]]} << at;
  }
  return pairs;
}

// Returns the bits of the characters of `pairs`, the leads of two-byte ordinary characters,
// of the other `leads` of the step at `p` that start one by the pair table `pair_text`
// (a set may hold leads that have more second bytes than it), and of `singles`. Out of
// line, so that the step's text does not wait for the check of its leads where it passes.
QV_NEVER_INLINE std::uint64_t PairsText(std::uint64_t pairs, std::uint64_t leads,
                                        std::uint64_t singles, const unsigned char* p,
                                        const std::uint8_t* pair_text) {
  pairs = AddPairTableLeads(pairs, leads & ~pairs, p, pair_text);
  return pairs | pairs << 1 | singles;
}

// Returns the bits of the bytes of the step at `p` held in `v` that are leads with a slot
// in `runs` before a byte (from a load one byte on) in one of the lead's runs.
template <class Simd, int kCount>
QV_ALWAYS_INLINE std::uint64_t InSecondRunsFlags(const typename Simd::V (&v)[kCount],
                                                 const unsigned char* p,
                                                 const DoubleByteStepTables::SecondRuns& runs) {
  using S = Simd;
  std::uint64_t in_runs = 0;
#pragma GCC unroll 4
  for (int i = 0; i < kCount; ++i)
    in_runs |=
        StepFlags<S>(InSecondRuns<S>(v[i], S::Load(p + 1 + S::kWidth * i), runs), S::kWidth * i);
  return in_runs;
}

// Returns `pairs` with the leads of `rest`, those of the step at `p` held in `v` that are
// outside the common set, that start ordinary characters by the tables `t`; `index` holds
// the indices of `v` where there are two registers (with four they are made again, as they
// would not stay in registers). `before_uncommon` has the bits of the leads before a byte
// outside the common second bytes, `in_runs` the InSecondRunsFlags of the step.
template <class Simd, int kCount>
QV_ALWAYS_INLINE std::uint64_t FurtherPairs(const typename Simd::V (&v)[kCount],
                                            const ByteSetIndex<Simd> (&index)[kCount],
                                            const unsigned char* p, const DoubleByteStepTables& t,
                                            std::uint64_t pairs, std::uint64_t rest,
                                            std::uint64_t before_uncommon, std::uint64_t in_runs) {
  using S = Simd;
  // Japanese has kana and punctuation in nearly every step, whose second bytes make one or two
  // runs: first the leads before a byte in one of the runs of their slot, and among the common
  // second bytes.
  const std::uint64_t run_pairs = rest & in_runs & ~before_uncommon;
  pairs |= run_pairs;
  rest &= ~run_pairs;
  if (rest != 0) {
    // The leads left, and their classes, are looked at register by register, in the registers
    // until the end: the leads of a class before one of its second bytes (not zero), the
    // bytes after each byte coming from a load one byte on. The loop over the classes is
    // unrolled, so that these stay there. The leads of none go to the pair table, and so do
    // those of a class before a second byte it refuses.
    std::uint64_t not_class_pair = 0;
#pragma GCC unroll 4
    for (int i = 0; i < kCount; ++i) {
      const ByteSetIndex<S> next = IndexBytes<S>(S::Load(p + 1 + S::kWidth * i));
      typename S::V class_pair = S::Zero();
#pragma GCC unroll 8
      for (int k = 0; k < DoubleByteStepTables::kMaxClasses; ++k) {
        if (k == t.class_count) break;
        const DoubleByteStepTables::LeadClass& c = t.classes[k];
        const typename S::V second = S::And(S::Or(S::Lookup(S::Table(c.seconds.low), next.low),
                                                  S::Lookup(S::Table(c.seconds.high), next.high)),
                                            next.bit);
        // A class of one lead is told by a compare, the others by their set.
        const typename S::V lead =
            c.lead != 0
                ? S::Eq(v[i], S::Splat(static_cast<char>(c.lead)))
                : S::Eq(NotInHighSet<S>(kCount > 2 ? IndexBytes<S>(v[i]) : index[i], c.leads),
                        S::Zero());
        class_pair = S::Or(class_pair, S::And(lead, second));
      }
      not_class_pair |= StepFlags<S>(S::Eq(class_pair, S::Zero()), S::kWidth * i);
    }
    const std::uint64_t class_pairs = rest & ~not_class_pair;
    pairs = AddPairTableLeads(pairs | class_pairs, rest & ~class_pairs, p, t.pair_text);
  }
  return pairs;
}

// FurtherPairs out of line, for four registers a step.
template <class Simd, int kCount>
QV_NEVER_INLINE std::uint64_t FurtherPairsApart(const typename Simd::V (&v)[kCount],
                                                const unsigned char* p,
                                                const DoubleByteStepTables& t, std::uint64_t pairs,
                                                std::uint64_t rest, std::uint64_t before_uncommon) {
  static_assert(kCount > 2, "with two registers the indices are given");
  const ByteSetIndex<Simd> unused[kCount]{};
  return FurtherPairs<Simd, kCount>(v, unused, p, t, pairs, rest, before_uncommon,
                                    InSecondRunsFlags<Simd, kCount>(v, p, t.second_runs));
}

// Returns the bits of the bytes from 0x80 of the step held in `v` at `p` that are ordinary
// characters of the double-byte code page of `t`, and the second bytes of its two-byte
// ordinary characters; the step starts with a character, or with the second byte of one
// when `carry` is 1. The lead of an ordinary character in the last byte is among them, and
// `next_carry` is then 1 (its second byte is the byte after the step, which must be there);
// no byte of a longer character is. Past the first byte that is not, the bits may be wrong.
// `kWideClass` is the `wide_first_class` of `t`.
template <class Simd, bool kWideClass, int kCount>
QV_ALWAYS_INLINE std::uint64_t DoubleByteText(const typename Simd::V (&v)[kCount],
                                              const unsigned char* p, const DoubleByteStepTables& t,
                                              std::uint64_t carry, std::uint64_t* next_carry) {
  using S = Simd;
  std::uint64_t high = 0, not_lead = 0, not_usual = 0, not_common_second = 0;
  ByteSetIndex<S> index[kCount];
#pragma GCC unroll 4
  for (int i = 0; i < kCount; ++i) {
    const ByteSetIndex<S>& at = index[i] = IndexBytes<S>(v[i]);
    const int shift = S::kWidth * i;
    high |= StepFlags<S>(v[i], shift);
    not_lead |= StepFlags<S>(NotInHighSet<S>(at, t.leads), shift);
    not_usual |= StepFlags<S>(NotInHighSet<S>(at, t.usual), shift);
    // Each byte as the second byte of the byte before it; the byte after the step by a table.
    not_common_second |= StepFlags<S>(NotInSet<S>(at, t.common_seconds), shift);
  }
  // Of the leads, those before a second byte the common leads do not take.
  const std::uint64_t before_uncommon =
      not_common_second >> 1 | std::uint64_t{t.uncommon_second[p[kStepSize]]} << 63;
  // After a lead taken in the last byte of the step before, the step starts with its second
  // byte, and the next byte starts a character. A lead in the last byte is taken with its
  // second byte, the first of the next step.
  const std::uint64_t leads = StartingLeads(high & ~not_lead & ~carry);
  const std::uint64_t seconds = leads << 1 | carry;
  // A step of single-byte characters and common leads before common second bytes only (most
  // steps of Chinese and Korean text) needs no more; the others take the longer way.
  std::uint64_t closer = (high & not_usual & ~seconds) | (leads & before_uncommon);
  if constexpr (kWideClass) {
    // Then a first class of many leads, whose leads and second bytes make a run each: where
    // its leads before its second bytes (from a load one byte on) were all that stopped the
    // step, the step is done. Checked in every step: most steps of Korean text hold such a
    // syllable, and a branch on whether this one does would go either way.
    std::uint64_t not_class_pair = 0;
#pragma GCC unroll 4
    for (int i = 0; i < kCount; ++i) {
      const typename S::V next = S::Load(p + 1 + S::kWidth * i);
      not_class_pair |= StepFlags<S>(
          S::Or(NotInRun<S>(v[i], t.first_class_leads), NotInRun<S>(next, t.first_class_seconds)),
          S::kWidth * i);
    }
    // Such a lead before one of its second bytes no longer stops the step: the class's leads
    // are no usual bytes, so each of them in `leads` stops it so far.
    closer &= ~leads | not_class_pair;
  }
  // Where the common set leaves some, the leads of the slots before a byte in one of their runs
  // and among the common second bytes no longer stop the step: in Japanese nearly every step
  // holds kana or punctuation, or the rows next to the common leads. With one or two registers
  // a step (not four, where it was not measured), and not where the first class is checked so
  // (Korean: the syllables after the common ones leave little); the longer way uses the same bits.
  // (Only bytes of a lead's value have such bits, or NUL in a slot of none; of those only the leads
  // in `leads` can be in `closer`, the others being second bytes or below 0x80.)
  constexpr bool kRunsInStep = kCount <= 2 && !kWideClass;
  std::uint64_t in_runs = 0;
  if constexpr (kRunsInStep) {
    if (closer != 0) {
      in_runs = InSecondRunsFlags<S, kCount>(v, p, t.second_runs);
      closer &= ~in_runs | before_uncommon;
    }
  }
  if (closer == 0) {
    *next_carry = leads >> 63;
    return high | leads << 1;
  }
  // A byte that is no lead and needs no closer look is a character alone.
  const std::uint64_t singles = high & not_lead & ~not_usual;
  // Every lead is taken as the start of an ordinary character at first, and checked apart:
  // a lead of the common set or of a further class before one of the second bytes of its
  // set, the other leads by the pair table. What the step takes does not wait for the check
  // (a branch that goes the same way nearly always), only a lead the check refuses does.
  std::uint64_t pairs = leads & ~not_usual & ~before_uncommon;
  std::uint64_t rest = leads & not_usual;
  // Not in every step: Korean, say, has its punctuation in ASCII. With four registers a step
  // they are checked out of line, where their registers do not crowd the step's (measured:
  // docs/kernels.md, "Measured choices").
  if (rest != 0) {
    if constexpr (kCount > 2)
      pairs = FurtherPairsApart<S, kCount>(v, p, t, pairs, rest, before_uncommon);
    else
      pairs = FurtherPairs<S, kCount>(
          v, index, p, t, pairs, rest, before_uncommon,
          kRunsInStep ? in_runs : InSecondRunsFlags<S, kCount>(v, p, t.second_runs));
  }
  // A single byte after a lead is its second byte, but one that is no text stops the step
  // at the lead anyway.
  std::uint64_t text = leads | leads << 1 | singles;
  if (pairs != leads) [[unlikely]]
    text = PairsText(pairs, leads, singles, p, t.pair_text);
  *next_carry = (leads & text) >> 63;
  return text;
}

}  // namespace
}  // namespace qv::flatten::QV_STEPS_ISA
