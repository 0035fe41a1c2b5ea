// The flattening rules, applied to a stream of bytes: tabs become spaces, every
// line is trimmed of white space at both ends, runs of spaces shrink to one,
// and the lines are joined with nothing between them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/text_encoding.h"
#include "flatten/cpu_features.h"

namespace qv {

struct DoubleByteStepTables;
struct KernelEntry;

// The most lines a file may have; one more is refused.
inline constexpr std::uint64_t kMaxLines = 99998;

// Marks "no position" in the flattener's output positions.
inline constexpr std::uint64_t kNoPosition = UINT64_MAX;

// The outcome of feeding one piece of input to a Flattener.
struct FeedResult {
  // kCutsCharacter: outside UTF-8, the white space a line ends in starts inside a UTF-8
  // character of a line that is UTF-8 as a whole, so trimming it would cut that character.
  enum class Status { kOk, kInvalidText, kTooManyLines, kCutsCharacter };
  Status status = Status::kOk;
  std::size_t consumed = 0;  // input bytes used; the rest (part of one character) comes again
  std::size_t produced = 0;  // bytes written to the output array
  // When not kNoPosition: before appending the `produced` bytes, the output written so far
  // is cut back to this length (white space at a line's end that turned out to be trailing).
  std::uint64_t retract_to = kNoPosition;
};

// How a Flattener goes through its input. Every kernel gives the same output and stops
// at the same place; the scalar one, a character at a time, is the reference for the rest.
// Each is named for the instructions it needs; one the processor lacks gives way to the
// fastest it has.
enum class FlattenKernel {
  kScalar,  // one character at a time
  kWords,   // runs of plain text 16 bytes at a time, in portable 64-bit word code
  kSse2,    // the same with SSE2 (x86 only)
  kSsse3,   // 64-byte steps worked out with bit masks and packed with SSSE3 byte shuffles
  kAvx2,    // the same steps, classifying 32 bytes at a time with AVX2
  kAvx512,  // the same steps, a whole step in one AVX-512 register, packed by byte compress
};

// Returns the fastest kernel this build has on the processor it runs on.
FlattenKernel FastestKernel();

// Returns the kernels this build has and the processor it runs on can run, fastest first.
std::vector<FlattenKernel> KernelsHere();

// Returns whether this build has `kernel` and the processor it runs on can run it.
bool KernelRunsHere(FlattenKernel kernel);

// Returns the kernel's name: scalar, words, sse2, ssse3, avx2 or avx512.
std::string_view KernelName(FlattenKernel kernel);

// Returns the kernel named `name` (as KernelName gives it), or nothing where none is.
std::optional<FlattenKernel> KernelNamed(std::string_view name);

// Where the flattener stands in the line it reads: all it keeps between two bytes.
struct LineState {
  bool line_start = true;               // still in a line's leading white space (dropped)
  bool last_space = false;              // the last byte written is a space of a pending run
  bool after_cr = false;                // the last byte was a CR, so an LF next belongs to it
  bool limit_reached = false;           // kMaxLines lines have ended: any further byte is refused
  std::uint64_t pending = kNoPosition;  // output length before the current white-space run
  std::uint64_t line_breaks = 0;        // line ends seen
  std::uint8_t pending_byte = 0;        // the run's first byte, once written in an earlier piece
};

// Returns whether line `line` (from 1) of the text being flattened is valid UTF-8 as a
// whole, its line break aside. Asked in ascending order of lines, rarely: only where a
// line's trailing white space starts with a byte that may continue a UTF-8 character.
using Utf8LineCheck = std::function<bool(std::uint64_t line)>;

// Which bytes from 0x80 of a single-byte code page the steps take other than as text: bit
// h - 8 of entry l is set for the byte 0xhl (one byte shuffle over each nibble looks a byte up).
struct HighByteTable {
  alignas(16) std::array<std::uint8_t, 16> stop{};    // refused, or a space or break class
  alignas(16) std::array<std::uint8_t, 16> white{};   // other white space
  const DoubleByteStepTables* double_byte = nullptr;  // a double-byte code page's, else null
};

// Flattens text fed to it piece by piece; keeps only its line state between pieces.
// White space inside a line is written at once, and taken back by `retract_to`
// when the line ends right after it, so nothing of a line is held in memory.
class Flattener {
 public:
  // Outside UTF-8, `utf8_line` tells the lines whose trimming may cut a UTF-8 character
  // (see kCutsCharacter); without one, every such line is refused.
  explicit Flattener(const TextEncoding& encoding, FlattenKernel kernel = FastestKernel(),
                     Utf8LineCheck utf8_line = {});

  // Flattens [in, in + size) into `out`, which has room for `size` bytes (the output of
  // a piece is never longer than the piece). `last` says no more input follows, so a
  // character cut off at the end is invalid. Stops at the first invalid character, at
  // the first byte past the last line allowed, or at the end of a line trimming would cut.
  // The output array may be written past `produced` (never past `size`).
  FeedResult Feed(const char* in, std::size_t size, bool last, char* out);

  // Returns the number of the line being read, from 1 (the line of an invalid character,
  // or the one trimming would cut).
  std::uint64_t line() const { return state_.line_breaks + 1; }
  // Returns the length of the output so far that no later input can take back.
  std::uint64_t committed() const {
    return state_.pending == kNoPosition ? total_ : state_.pending;
  }
  // Returns the length of the whole output so far.
  std::uint64_t total() const { return total_; }

 private:
  const TextEncoding& encoding_;
  const KernelEntry* kernel_;  // in the kernel table
  bool ascii_blocks_;          // bytes below 0x80 are ASCII, so the fast kernels may be used
  HighByteTable high_bytes_;   // the bytes from 0x80 of a single-byte code page, for the steps
  std::shared_ptr<const DoubleByteStepTables> step_tables_;  // a double-byte code page\'s
  LineState state_;
  std::uint64_t total_ = 0;  // output length so far
  Utf8LineCheck utf8_line_;
};

// Returns the flattened form of a whole text; throws std::runtime_error when it does not
// decode, has too many lines or has a line trimming would cut. For tests and tools: files
// go through ConvertFile.
std::string FlattenText(std::string_view text, const TextEncoding& encoding,
                        FlattenKernel kernel = FastestKernel());

}  // namespace qv
