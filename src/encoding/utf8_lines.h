// Reading a text once more from its start, line by line, to tell whether a line is valid
// UTF-8 as a whole: what the flattener asks, rarely, outside UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace qv {

// Goes through a text from its start, forward only, splitting lines as the flattener does
// (at LF, CR LF and a lone CR), and validates the lines it is asked about.
class Utf8Lines {
 public:
  // Fills up to `capacity` bytes at `buffer` with the text's next bytes; returns how many, 0
  // at its end. May throw: the exception goes to whoever asked about the line.
  using Read = std::function<std::size_t(char* buffer, std::size_t capacity)>;

  explicit Utf8Lines(Read read);

  // Returns whether line `line` (from 1) is valid UTF-8 as a whole, its line break aside.
  // Lines are asked about in ascending order; the last one may be asked about again.
  bool IsUtf8(std::uint64_t line);

 private:
  // Reads more when every byte read is used; returns false at the end of the text.
  bool Fill();
  // Returns the next byte, or -1 at the end of the text.
  int Next();
  // Goes on to the start of line `line`.
  void SkipTo(std::uint64_t line);

  Read read_;
  std::unique_ptr<char[]> buffer_;  // made at the first question
  std::size_t at_ = 0, size_ = 0;   // the unread bytes of buffer_
  std::uint64_t line_ = 1;          // the line that the next byte belongs to
  bool after_cr_ = false;           // the last byte was a CR: an LF next is part of its break
  std::uint64_t answered_ = 0;      // the line asked about last, and its answer
  bool answer_ = false;
};

// Returns a Utf8Lines over `text`, which must outlive it.
Utf8Lines Utf8LinesOf(std::string_view text);

}  // namespace qv
