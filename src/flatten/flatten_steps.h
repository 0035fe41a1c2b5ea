// The flattener's widest path: 64-byte steps worked out with bit masks and packed with byte
// shuffles, with no branch per space or line break; one kernel per instruction set.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "flatten/cpu_features.h"
#include "flatten/flatten.h"

namespace qv {

// The bytes one step takes at most.
inline constexpr std::ptrdiff_t kStepSize = 64;

// What the steps take of the bytes above ASCII.
enum class StepText {
  kMultiByteWithoutTables,  // nothing: a multi-byte code page without step tables, whose
                            // every byte from 0x80 stops them
  kUtf8,                    // valid two-byte UTF-8 characters
  kSingleByte,  // the bytes of a single-byte code page that its HighByteTable lets through
  kDoubleByte,  // the ordinary characters of a double-byte code page, by its step tables
};

// Where a run of steps stopped: the next input byte, the next output byte, the state.
struct StepStop {
  const unsigned char* p;
  char* o;
  LineState line;
};

// Flattens whole steps of ASCII text, spaces, tabs, line breaks and what one StepText lets
// them take, from `p` while at least one step's bytes remain before `end`; writes at `o`,
// whose output position is `base + (o - out)`; `high` tells the bytes from 0x80 of a
// single-byte code page. Returns where it stopped: before the first byte it leaves to the
// character-at-a-time code (other white space, characters it does not take, a step that
// could reach the line limit, a run of white space to take back from an earlier piece, a CR
// that ends the input). The processor must have what the kernel is named for.
using StepFunction = StepStop (*)(const unsigned char* p, const unsigned char* end, char* o,
                                  char* out, std::uint64_t base, const LineState& line,
                                  const HighByteTable& high);

// A step kernel's entry points, one for each StepText, indexed by it.
using StepFunctions = std::array<StepFunction, 4>;

}  // namespace qv
