// The flattening rules written out as plainly as they read, line by line on strings,
// for comparing with the streaming kernel. Slow on purpose: nothing here is clever.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::testing {

// What flattening a text gives: the flat text, or the refusal and its line.
struct FlattenOutcome {
  enum class Kind { kFlat, kInvalidText, kTooManyLines };
  Kind kind = Kind::kFlat;
  std::string flat;        // the result, for kFlat
  std::uint64_t line = 0;  // the line (from 1) that does not decode, for kInvalidText
};

// Returns what the rules make of UTF-8 `text` whose first line is line
// `lines_before + 1` of the file: split at LF, CR LF and CR; refuse line 99999 and
// any undecodable line; tabs to spaces; trim white space; collapse runs of spaces; join.
FlattenOutcome FlattenByTheRules(std::string_view text, std::uint64_t lines_before = 0);

// Returns an empty string when the two outcomes are the same, else what differs.
std::string Difference(const FlattenOutcome& expected, const FlattenOutcome& actual);

}  // namespace qv::testing
