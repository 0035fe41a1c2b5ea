#include "encoding/utf8_lines.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

// Bytes read at a time.
constexpr std::size_t kBuffer = 1 << 16;

}  // namespace

Utf8Lines::Utf8Lines(Read read) : read_(std::move(read)) {}

bool Utf8Lines::Fill() {
  if (at_ < size_) return true;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBuffer);  // when first asked
  size_ = read_(buffer_.get(), kBuffer);
  at_ = 0;
  return size_ != 0;
}

int Utf8Lines::Next() { return Fill() ? static_cast<unsigned char>(buffer_[at_++]) : -1; }

void Utf8Lines::SkipTo(std::uint64_t line) {
  while (line_ < line) {
    if (!Fill()) return;
    const char* const p = buffer_.get() + at_;
    const std::size_t left = size_ - at_;
    if (after_cr_) {
      after_cr_ = false;
      if (*p == '\n') {
        ++at_;
        continue;
      }
    }
    // The next break: the first LF, unless a CR comes before it.
    const void* lf = std::memchr(p, '\n', left);
    const std::size_t lf_at =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : left;
    const void* cr = std::memchr(p, '\r', lf_at);
    const std::size_t at = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : lf_at;
    at_ += at;
    if (at == left) continue;  // none in the buffer
    after_cr_ = p[at] == '\r';
    ++at_;
    ++line_;
  }
}

bool Utf8Lines::IsUtf8(std::uint64_t line) {
  if (line == answered_) return answer_;
  SkipTo(line);
  answered_ = line;
  answer_ = false;
  // The continuation bytes still to come, and the range of the next one (narrower after
  // some leads: no overlong forms, surrogates or values past U+10FFFF).
  int need = 0;
  int lo = 0x80, hi = 0xBF;
  for (;;) {
    int b = Next();
    if (b == '\n' && after_cr_) b = Next();
    after_cr_ = false;
    if (b < 0 || b == '\n' || b == '\r') {
      // The line's end: its break belongs to the next line's count.
      if (b >= 0) {
        after_cr_ = b == '\r';
        ++line_;
      }
      answer_ = need == 0;
      return answer_;
    }
    if (need > 0) {
      if (b < lo || b > hi) return false;  // the rest of the line is skipped when asked on
      --need;
      lo = 0x80, hi = 0xBF;
    } else if (b >= 0x80) {
      if (b < 0xC2 || b > 0xF4) return false;
      need = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
  }
}

Utf8Lines Utf8LinesOf(std::string_view text) {
  return Utf8Lines([text, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
    const std::size_t n = std::min(capacity, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  });
}

}  // namespace qv
