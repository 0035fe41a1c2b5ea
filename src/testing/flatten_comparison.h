// The streaming kernel fed piece by piece as a conversion feeds it, and its outcomes
// compared with the rules written out plainly: what the fuzzer and the tests share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testing/flatten_feed.h"
#include "testing/flatten_reference.h"

namespace qv::testkit {

// Returns what a UTF-8 Flattener makes of `text` fed in pieces of the sizes in `sizes`,
// taken in turn and over again until the text is used up, each piece after the bytes the
// last one left unconsumed, as ConvertFile feeds it. When `last_with_data`, the final
// piece is fed as the last one; else an empty last feed follows, as at the end of a file.
// Throws std::logic_error when the kernel breaks its own contract.
FlattenOutcome FeedUtf8InSizes(std::string_view text, const std::vector<std::size_t>& sizes,
                               bool last_with_data);

// Compares the kernel with the rules on `text`: fed whole, a byte at a time, and in pieces
// of sizes drawn from the text's own hash; when `near_line_limit`, also after enough empty
// lines that the text's own lines cross the line limit (100 KB more to flatten). Returns
// an empty string when all agree, else what differs.
std::string CompareWithTheRules(std::string_view text, bool near_line_limit = true);

// Returns what feeding a Flattener gave (FeedCutAt of flatten_feed.h) as the plain
// rules give their outcome.
FlattenOutcome AsRulesOutcome(const FeedOutcome& fed);

}  // namespace qv::testkit
