// One Feed call in progress: the character-at-a-time code every kernel shares, and the loop
// that puts a kernel's fast path in front of it. The fast paths' parts of Piece are in
// flatten_piece_blocks.h (the words and SSE2 kernels) and flatten_piece_steps.h (the step
// kernels); flatten.cpp includes all three.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "encoding/text_encoding.h"
#include "flatten/flatten.h"
#include "flatten/flatten_blocks.h"
#include "flatten/flatten_steps.h"

namespace qv::flatten {
namespace {

// Returns whether `b` is a UTF-8 continuation byte.
inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bytes the character-at-a-time code takes, at least, after a step that took nothing,
// before a step is tried again.
constexpr std::ptrdiff_t kStepRetryGap = 16;

// The kernels as types: what each adds to the character-at-a-time code.
struct ScalarPath {};  // nothing
template <class B>
struct BlockPath {  // blocks of 16 bytes classified by `B`
  using Blocks = B;
};
struct StepPath {};  // steps, by the entry points of one instruction set's

// Whether `Path` takes steps.
template <class Path>
constexpr bool kIsStepPath = std::is_same_v<Path, StepPath>;

// One piece of input going through the flattener with the kernel `Path`: where it reads and
// writes, and the line state. A local object whose address the output pointer cannot hold,
// so the compiler may keep all of it in registers while the piece runs. `kText` says what the
// fast kernels may take above ASCII; `Decode` splits off one character.
template <class Path, StepText kText, class Decode>
class Piece {
 public:
  // Starts a piece of `size` bytes at `in`, written at `out`, whose output position is
  // `total`; `last` says no input follows.
  // `high` is the code page's table for the steps, `steps` the step kernel's entry point.
  Piece(const unsigned char* in, std::size_t size, bool last, char* out, const LineState& line,
        std::uint64_t total, const HighByteTable& high, StepFunction steps, Decode decode,
        const Utf8LineCheck& utf8_line)
      : in_(in),
        p_(in),
        end_(in + size),
        out_(out),
        o_(out),
        base_(total),
        line_(line),
        last_(last),
        high_(high),
        steps_(steps),
        decode_(decode),
        utf8_line_(utf8_line) {}

  // Flattens the piece up to its end or to where it must stop.
  void Run();

  // Returns the outcome of the piece.
  FeedResult result() const {
    FeedResult r = result_;
    r.consumed = static_cast<std::size_t>(p_ - in_);
    r.produced = static_cast<std::size_t>(o_ - out_);
    return r;
  }
  // Returns the line state after the piece, with the first byte of a pending run written in it.
  LineState line() const {
    LineState line = line_;
    if (line.pending != kNoPosition && line.pending >= base_)
      line.pending_byte = static_cast<std::uint8_t>(out_[line.pending - base_]);
    return line;
  }
  // Returns the output length after the piece.
  std::uint64_t total() const { return Position(); }

 private:
  // Returns the output position of `o_`.
  std::uint64_t Position() const { return base_ + static_cast<std::uint64_t>(o_ - out_); }

  // Takes back the white space written since the last text of the line: it was trailing.
  void DropTrailingWhiteSpace();
  // A space or a tab, or a run of them: one space, unless the line has no text yet.
  void Space();
  // Other white space of `length` bytes at p_: kept, unless the line has no text yet.
  void OtherWhiteSpace(std::size_t length);
  // Ordinary text was written last.
  void AfterText();
  // Returns false, refusing the line, where dropping its trailing white space would cut a
  // UTF-8 character (see FeedResult::Status::kCutsCharacter).
  bool TrimKeepsCharacters();
  // Ends the line; one more than the limit allows refuses the rest. Returns false where the
  // line is refused.
  bool EndLine();
  // A line break at p_ (CR, LF, or CR LF when both are here): ends the line. Returns false,
  // before it, where the line is refused.
  bool LineBreak();
  // The `n` bytes just written from a block whose space bits are `spaces`: text, with
  // single spaces that do not start the line.
  void AfterBlock(std::uint32_t spaces, int n);
  // Returns the bits of the bytes of a block that it cannot take as they are.
  std::uint32_t BlockStops(const BlockBits& b) const;
  // Takes blocks while they go, then the last bytes from a padded copy.
  void TakeBlocks();
  // Takes whole steps while they go.
  void TakeSteps();
  // Takes a run of ordinary characters from 0x80 on (a run of text, spaces between, where the
  // decoder takes those); returns whether there was one.
  bool TakeOrdinaryRun();
  // Takes one character by its class; returns false where the piece stops.
  bool TakeCharacter();

  const unsigned char* const in_;
  const unsigned char* p_;
  const unsigned char* const end_;
  char* const out_;
  char* o_;
  std::uint64_t base_;  // output position of out_[0]
  LineState line_;
  FeedResult result_;
  const bool last_;
  const HighByteTable& high_;
  const StepFunction steps_;  // the step kernel's, for a StepPath
  Decode decode_;
  const Utf8LineCheck& utf8_line_;
  const unsigned char* steps_again_at_ = nullptr;  // where steps are tried after a failed one
};

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::DropTrailingWhiteSpace() {
  if (line_.pending == kNoPosition) return;
  if (line_.pending >= base_) {
    o_ = out_ + (line_.pending - base_);
  } else {
    result_.retract_to = line_.pending;
    base_ = line_.pending;
    o_ = out_;
  }
  line_.pending = kNoPosition;
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::Space() {
  if (line_.line_start) return;
  if (line_.pending == kNoPosition) line_.pending = Position();
  if (!line_.last_space) {
    *o_++ = ' ';
    line_.last_space = true;
  }
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::OtherWhiteSpace(std::size_t length) {
  if (line_.line_start) return;
  if (line_.pending == kNoPosition) line_.pending = Position();
  std::memcpy(o_, p_, length);
  o_ += length;
  line_.last_space = false;
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::AfterText() {
  line_.pending = kNoPosition;
  line_.last_space = false;
  line_.line_start = false;
}

template <class Path, StepText kText, class Decode>
bool Piece<Path, kText, Decode>::TrimKeepsCharacters() {
  if constexpr (kText == StepText::kUtf8) {
    return true;  // its white space is whole characters
  } else {
    if (line_.pending == kNoPosition) return true;
    const unsigned char first = line_.pending >= base_
                                    ? static_cast<unsigned char>(out_[line_.pending - base_])
                                    : line_.pending_byte;
    if (!IsContinuation(first)) return true;
    // A UTF-8 character ends in the run only where the line is UTF-8 at all: rare, so
    // asked only here.
    if (utf8_line_ && !utf8_line_(line_.line_breaks + 1)) return true;
    result_.status = FeedResult::Status::kCutsCharacter;
    return false;
  }
}

template <class Path, StepText kText, class Decode>
bool Piece<Path, kText, Decode>::EndLine() {
  if (!TrimKeepsCharacters()) return false;
  DropTrailingWhiteSpace();
  line_.line_start = true;
  line_.last_space = false;
  if (++line_.line_breaks == kMaxLines) line_.limit_reached = true;
  return true;
}

template <class Path, StepText kText, class Decode>
bool Piece<Path, kText, Decode>::LineBreak() {
  if (!EndLine()) return false;
  if (*p_++ == '\r') {
    if (p_ == end_)
      line_.after_cr = true;
    else if (*p_ == '\n')
      ++p_;
  }
  return true;
}

template <class Path, StepText kText, class Decode>
bool Piece<Path, kText, Decode>::TakeOrdinaryRun() {
  const unsigned char* const from = p_;
  if constexpr (requires { decode_.TextRun(p_, end_, o_); }) {
    p_ = decode_.TextRun(p_, end_, o_);
    o_ += p_ - from;
  } else {
    while (p_ < end_ && *p_ >= 0x80) {
      const DecodedChar c = decode_(p_, end_);
      if (c.cls != CharClass::kOrdinary) break;
      std::memcpy(o_, p_, c.length);
      o_ += c.length;
      p_ += c.length;
    }
  }
  if (p_ == from) return false;
  AfterText();
  return true;
}

template <class Path, StepText kText, class Decode>
bool Piece<Path, kText, Decode>::TakeCharacter() {
  const DecodedChar c = decode_(p_, end_);
  switch (c.cls) {
    case CharClass::kOrdinary:
      AfterText();
      std::memcpy(o_, p_, c.length);
      o_ += c.length;
      break;
    case CharClass::kSpace:
      Space();
      break;
    case CharClass::kWhitespace:
      OtherWhiteSpace(c.length);
      break;
    case CharClass::kLineFeed:
    case CharClass::kCarriageReturn:
      if (!EndLine()) return false;
      line_.after_cr = c.cls == CharClass::kCarriageReturn;
      break;
    case CharClass::kIncomplete:
      if (!last_) return false;
      [[fallthrough]];
    case CharClass::kInvalid:
      result_.status = FeedResult::Status::kInvalidText;
      return false;
  }
  p_ += c.length;
  return true;
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::Run() {
  steps_again_at_ = p_;
  while (p_ < end_) {
    if (line_.after_cr) {
      line_.after_cr = false;
      if (*p_ == '\n') {
        ++p_;
        continue;
      }
    }
    if (line_.limit_reached) {
      result_.status = FeedResult::Status::kTooManyLines;
      return;
    }
    if constexpr (!std::is_same_v<Path, ScalarPath>) {
      const unsigned char* const from = p_;
      if constexpr (kIsStepPath<Path>) {
        // Whole steps; they stop before a byte they leave to the code below, or with less
        // than a step left: that byte goes on here at once, not to a step that would stop
        // again.
        TakeSteps();
        if (p_ == end_) continue;
      } else {
        // Blocks stop before anything but plain text, runs of spaces and line breaks.
        TakeBlocks();
        if (result_.status != FeedResult::Status::kOk) return;
        if (p_ != from) continue;
      }
      if (TakeOrdinaryRun()) continue;
    }
    if (!TakeCharacter()) return;
  }
  // The last line ends with the file.
  if (last_ && TrimKeepsCharacters()) DropTrailingWhiteSpace();
}

}  // namespace
}  // namespace qv::flatten
