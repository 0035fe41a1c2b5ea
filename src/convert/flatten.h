// The flattening rules, applied to a stream of bytes: tabs become spaces, every
// line is trimmed of white space at both ends, runs of spaces shrink to one,
// and the lines are joined with nothing between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/text_encoding.h"

namespace qv {

// The most lines a file may have; one more is refused.
inline constexpr std::uint64_t kMaxLines = 99998;

// Marks "no position" in the flattener's output positions.
inline constexpr std::uint64_t kNoPosition = UINT64_MAX;

// The outcome of feeding one piece of input to a Flattener.
struct FeedResult {
  enum class Status { kOk, kInvalidText, kTooManyLines };
  Status status = Status::kOk;
  std::size_t consumed = 0;  // input bytes used; the rest (part of one character) comes again
  std::size_t produced = 0;  // bytes written to the output array
  // When not kNoPosition: before appending the `produced` bytes, the output written so far
  // is cut back to this length (white space at a line's end that turned out to be trailing).
  std::uint64_t retract_to = kNoPosition;
};

// Flattens text fed to it piece by piece; keeps only a few flags between pieces.
// White space inside a line is written at once, and taken back by `retract_to`
// when the line ends right after it, so nothing of a line is held in memory.
class Flattener {
 public:
  explicit Flattener(const TextEncoding& encoding) : encoding_(encoding) {}

  // Flattens [in, in + size) into `out`, which has room for `size` bytes (the output of
  // a piece is never longer than the piece). `last` says no more input follows, so a
  // character cut off at the end is invalid. Stops at the first invalid character or at
  // the first byte past the last line allowed.
  FeedResult Feed(const char* in, std::size_t size, bool last, char* out);

  // Returns the number of the line being read, from 1 (the line of an invalid character).
  std::uint64_t line() const { return line_breaks_ + 1; }
  // Returns the length of the output so far that no later input can take back.
  std::uint64_t committed() const { return pending_ == kNoPosition ? total_ : pending_; }
  // Returns the length of the whole output so far.
  std::uint64_t total() const { return total_; }

 private:
  template <class Decode>
  FeedResult Run(const unsigned char* in, std::size_t size, bool last, char* out, Decode decode);

  const TextEncoding& encoding_;
  bool line_start_ = true;      // still in a line's leading white space (dropped)
  bool after_cr_ = false;       // the last byte was a CR, so an LF next belongs to it
  bool last_space_ = false;     // the last byte written is a space of a pending run
  bool limit_reached_ = false;  // kMaxLines lines have ended: any further byte is refused
  std::uint64_t pending_ = kNoPosition;  // output length before the current white-space run
  std::uint64_t total_ = 0;              // output length so far
  std::uint64_t line_breaks_ = 0;        // line ends seen
};

// Returns the flattened form of a whole text; throws std::runtime_error when it does not
// decode or has too many lines. For tests and tools: files go through ConvertFile.
std::string FlattenText(std::string_view text, const TextEncoding& encoding);

// Returns the class and length of the first UTF-8 character of [p, end), strictly:
// overlong forms, surrogates and code points above U+10FFFF are invalid.
DecodedChar DecodeUtf8(const unsigned char* p, const unsigned char* end);

}  // namespace qv
