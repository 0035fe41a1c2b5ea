// The flattener's widest path: 64 bytes at a time, worked out with bit masks and packed with
// SSSE3 byte shuffles, with no branch per space or line break.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/cpu_features.h"

namespace qv {

// The bytes one step of the shuffle kernel takes at most.
inline constexpr std::ptrdiff_t kShuffleStep = 64;

// The flattener's state inside a line, as the kernels pass it to each other.
struct LineState {
  bool line_start;            // still in a line's leading white space (dropped)
  bool last_space;            // the last byte written is a space of a pending run
  std::uint64_t pending;      // output length before the current white-space run, or none
  std::uint64_t line_breaks;  // line ends seen
};

// Where a run of shuffle steps stopped: the next input byte, the next output byte, the state.
struct ShuffleStop {
  const unsigned char* p;
  char* o;
  LineState line;
};

#ifdef QV_HAVE_SHUFFLE
// Flattens whole steps of ASCII text, spaces, tabs, line breaks and, with `kPairs`, valid
// two-byte UTF-8 characters, from `p` while at least one step's bytes remain before `end`;
// writes at `o`, whose output position is `base + (o - out)`. Returns where it stopped: before
// the first byte it leaves to the character-at-a-time code (other white space, longer or
// invalid characters, a step that could reach the line limit, a run of white space to take
// back from an earlier piece, a CR that ends the input). The CPU must have SSSE3 and POPCNT.
template <bool kPairs>
QV_SHUFFLE_TARGET ShuffleStop ShuffleSteps(const unsigned char* p, const unsigned char* end,
                                           char* o, char* out, std::uint64_t base, LineState line);
#endif

#ifdef QV_HAVE_WIDE_SHUFFLE
// The same as ShuffleSteps, classifying with AVX2. The CPU must have AVX2, BMI1 and POPCNT.
template <bool kPairs>
QV_WIDE_SHUFFLE_TARGET ShuffleStop WideShuffleSteps(const unsigned char* p,
                                                    const unsigned char* end, char* o, char* out,
                                                    std::uint64_t base, LineState line);
#endif

}  // namespace qv
