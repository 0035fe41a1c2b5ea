// The tables the steps take the text of a double-byte code page with, built once for each
// code page from its decoder's own tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "encoding/text_encoding.h"

namespace qv {

// The tables the steps take the text of a double-byte code page with, 64 bytes at a time.
// A set of bytes is looked up by one byte shuffle over each nibble: bit h % 8 of entry l
// is set for the byte 0xhl, in `low` for bytes below 0x80 and in `high` for the rest.
struct DoubleByteStepTables {
  // A set of bytes, as the steps look it up.
  struct ByteSet {
    alignas(16) std::array<std::uint8_t, 16> low{};
    alignas(16) std::array<std::uint8_t, 16> high{};
  };
  ByteSet leads;    // bytes that start a two-byte character (or a longer one)
  ByteSet singles;  // bytes from 0x80 that are ordinary characters alone
  // The lead bytes after which the same second bytes make ordinary characters, and only
  // those, that most leads share (the ideographs, the syllables of Korean), and those seconds.
  // This set and the further ones also hold the leads of no set whose second bytes include
  // all of theirs; the steps take such a lead before its other second bytes by `pair_text`.
  ByteSet common_leads;
  ByteSet common_seconds;
  // The bytes from 0x80 that the steps need not look at closer where a character starts
  // with them: `singles` and `common_leads`.
  ByteSet usual;
  // By byte: 1 where it is not in `common_seconds`.
  std::array<std::uint8_t, 256> uncommon_second{};
  // Further lead bytes with second-byte sets of their own, looked up in the steps where the
  // common ones do not take a lead: first the sets of the most leads (Korean syllables
  // outside the extended ones, say), then those of the lowest leads, which hold the
  // punctuation and the kana, then up to two rows next to the common leads that have second
  // bytes of their own (the first and last rows of the ideographs under 932). The leads of
  // none go to `pair_text`.
  struct LeadClass {
    ByteSet leads;
    ByteSet seconds;
    std::uint8_t lead = 0;  // the one byte of `leads` where it holds one, else 0
  };
  static constexpr int kMaxClasses = 5;
  std::array<LeadClass, kMaxClasses> classes;
  int class_count = 0;
  // A run of bytes, not all 256, as the steps test a byte against it: each byte less the
  // first of the run, plus 0x80, is above `top` outside the run, compared signed. Each value
  // fills 16 bytes, which the steps load as they are.
  struct ByteRun {
    alignas(16) std::array<std::uint8_t, 16> less{};  // the first byte of the run, ^ 0x80
    alignas(16) std::array<std::uint8_t, 16> top{};   // its last less its first, ^ 0x80
  };
  // Whether the first class has many leads (the syllables after the common ones under 949),
  // each of its leads and of its second bytes making one run, so that the steps check it as
  // they check the common set, before the other classes, by those runs.
  bool wide_first_class = false;
  ByteRun first_class_leads;
  ByteRun first_class_seconds;
  // The leads outside the common set are checked first by runs of their second bytes, each
  // lead in a slot of 16 (LeadSlot); a run may pass over bytes outside `common_seconds`,
  // which the steps refuse apart. A lead that has no slot, or before a second byte in none of
  // its runs, goes on to the classes.
  struct SecondRuns {
    static constexpr int kRuns = 2;
    alignas(16) std::array<std::uint8_t, 16> lead{};  // the lead that has the slot, 0 for none
    // The first second byte of each run, and its last less its first.
    alignas(16) std::array<std::array<std::uint8_t, 16>, kRuns> first{};
    alignas(16) std::array<std::array<std::uint8_t, 16>, kRuns> width{};
  };
  SecondRuns second_runs;
  // By (lead - 0x80) * 256 + second byte: 1 where the two make an ordinary character (and
  // the second byte is no space, break or control).
  const std::uint8_t* pair_text = nullptr;
};

// Returns the slot of a lead byte in DoubleByteStepTables::SecondRuns: its nibbles' exclusive or.
constexpr int LeadSlot(int lead) { return (lead ^ lead >> 4) & 0x0F; }

// Returns the step tables of `encoding`, built on first use and shared while its decoder
// lives; null where the steps cannot take its text (no double-byte code page, or one whose
// bytes below 0x80 are not ASCII).
std::shared_ptr<const DoubleByteStepTables> StepTablesOf(const TextEncoding& encoding);

}  // namespace qv
