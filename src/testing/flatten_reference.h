// The flattening rules written out as plainly as they read, line by line on strings,
// for comparing with the streaming kernel. Slow on purpose: nothing here is clever.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/text_encoding.h"

namespace qv::testkit {

// What flattening a text gives: the flat text, or the refusal and its line.
struct FlattenOutcome {
  enum class Kind { kFlat, kInvalidText, kTooManyLines, kCutsCharacter };
  Kind kind = Kind::kFlat;
  std::string flat;        // the result, for kFlat
  std::uint64_t line = 0;  // the line (from 1) that does not decode, or would be cut
};

// Returns what the rules make of UTF-8 `text` whose first line is line
// `lines_before + 1` of the file: split at LF, CR LF and CR; refuse line 99999 and
// any undecodable line; tabs to spaces; trim white space; collapse runs of spaces; join.
FlattenOutcome FlattenByTheRules(std::string_view text, std::uint64_t lines_before = 0);

// The same in `encoding`, whose characters its own decoding splits off and classes, with
// one rule more outside UTF-8: a line that is valid UTF-8 as a whole, whose trimming at its
// end would leave part of a UTF-8 character, is refused (kCutsCharacter).
FlattenOutcome FlattenByTheRules(std::string_view text, const TextEncoding& encoding,
                                 std::uint64_t lines_before = 0);

// Returns an empty string when the two outcomes are the same, else what differs.
std::string Difference(const FlattenOutcome& expected, const FlattenOutcome& actual);

}  // namespace qv::testkit
