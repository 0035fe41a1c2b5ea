// The words and SSE2 kernels' part of Piece: 16-byte blocks of plain text, runs of spaces and
// line breaks taken at once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "flatten/flatten_blocks.h"
#include "flatten/flatten_piece.h"

namespace qv::flatten {
namespace {

// Returns the length of the run of spaces and tabs at [p, end), which is not empty.
template <class Blocks>
std::size_t SpaceRunLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (end - q >= kBlockSize) {
    const std::uint32_t spaces = Blocks::Classify(q).space;
    if (spaces != 0xFFFF) return static_cast<std::size_t>(q - p) + std::countr_one(spaces);
    q += kBlockSize;
  }
  while (q < end && (*q == ' ' || *q == '\t')) ++q;
  return static_cast<std::size_t>(q - p);
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::AfterBlock(std::uint32_t spaces, int n) {
  if (spaces >> (n - 1) & 1) {
    // Ends in a space that is the first of its run (the byte before it is text), or, for
    // a single byte, the first space after other white space.
    if (n > 1) line_.pending = kNoPosition;
    if (line_.pending == kNoPosition) line_.pending = Position() - 1;
    line_.last_space = true;
    line_.line_start = false;
  } else {
    AfterText();
  }
}

template <class Path, StepText kText, class Decode>
std::uint32_t Piece<Path, kText, Decode>::BlockStops(const BlockBits& b) const {
  // Not plain text, a space that a run or the line's start swallows and, with pairs, a
  // two-byte character that is broken or white space.
  std::uint32_t stop = ~b.text;
  if constexpr (kText == StepText::kUtf8) {
    stop &= ~(b.lead | b.cont);
    stop |= b.lead & ~(b.cont >> 1);
    stop |= b.cont & ~(b.lead << 1);
    stop |= b.c2 & (b.nel >> 1);
  }
  const std::uint32_t swallow = line_.line_start || line_.last_space ? 1u : 0u;
  return (stop | (b.space & (b.space << 1 | swallow))) & 0xFFFF;
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::TakeBlocks() {
  using Blocks = typename Path::Blocks;
  while (end_ - p_ >= kBlockSize) {
    const unsigned char* const block = p_;
    const BlockBits b = Blocks::Classify(p_);
    const std::uint32_t stop = BlockStops(b);
    if (stop == 0) {
      // A whole block advances by a constant: the next load need not wait for this one.
      Blocks::StoreText(p_, o_);
      p_ += kBlockSize;
      o_ += kBlockSize;
      AfterBlock(b.space, kBlockSize);
      continue;
    }
    const int n = std::countr_zero(stop);
    if (n > 0) {
      Blocks::StoreText(p_, o_);
      p_ += n;
      o_ += n;
      AfterBlock(b.space, n);
      if (*p_ >= 0x80) continue;  // a character that starts in the block's last byte, say
    }
    if (*p_ == ' ' || *p_ == '\t') {
      const int run = std::countr_one(b.space >> n);
      p_ += n + run < kBlockSize ? static_cast<std::size_t>(run) : SpaceRunLength<Blocks>(p_, end_);
      Space();
    } else if (*p_ == '\n' || *p_ == '\r') {
      if (!LineBreak() || line_.limit_reached) return;
      // The next line's indentation, when it ends in this block, goes at once.
      const int at = static_cast<int>(p_ - block);
      const int indent = at < kBlockSize ? std::countr_one(b.space >> at) : 0;
      if (at + indent < kBlockSize) p_ += indent;
    } else {
      return;
    }
  }
  if (p_ == end_) return;
  // The last bytes are read from a copy padded with NUL bytes, which stop a block.
  unsigned char padded[kBlockSize] = {};
  char spill[kBlockSize];
  std::memcpy(padded, p_, static_cast<std::size_t>(end_ - p_));
  const BlockBits b = Blocks::Classify(padded);
  const int n = std::countr_zero(BlockStops(b) | 1u << kBlockSize);
  if (n > 0) {
    Blocks::StoreText(padded, spill);
    std::memcpy(o_, spill, static_cast<std::size_t>(n));
    p_ += n;
    o_ += n;
    AfterBlock(b.space, n);
  }
  if (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) {
    p_ += SpaceRunLength<Blocks>(p_, end_);
    Space();
  }
}

}  // namespace
}  // namespace qv::flatten
