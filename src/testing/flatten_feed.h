// Test helper: feeding a Flattener piece by piece, the way ConvertFile does.
#pragma once

#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/utf8_lines.h"
#include "flatten/flatten.h"

namespace qv {

// What feeding a whole text gave: the output, and where and why it stopped.
struct FeedOutcome {
  std::string out;
  FeedResult::Status status = FeedResult::Status::kOk;
  std::uint64_t line = 0;   // the flattener's line when it stopped
  std::uint64_t total = 0;  // the flattener's output length
  std::size_t left = 0;     // input bytes never consumed

  bool operator==(const FeedOutcome&) const = default;
};

// Returns the outcome of feeding `text` cut at the ascending positions `cuts`, then an
// empty last piece; each piece starts with what the one before left unconsumed, and
// output is taken back as the flattener says. Each piece and its output room are heap
// arrays of exactly the piece's size, so that AddressSanitizer sees any access past them.
inline FeedOutcome FeedCutAt(std::string_view text, const TextEncoding& encoding,
                             FlattenKernel kernel, const std::vector<std::size_t>& cuts) {
  Utf8Lines lines = Utf8LinesOf(text);
  Flattener f(encoding, kernel, [&lines](std::uint64_t line) { return lines.IsUtf8(line); });
  FeedOutcome r;
  std::string carry;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size() + 1; ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
    const bool last = i == cuts.size() + 1;
    const std::string chunk = carry + std::string(text.substr(from, to - from));
    from = to;
    const auto in = std::make_unique_for_overwrite<char[]>(chunk.size());
    const auto buf = std::make_unique_for_overwrite<char[]>(chunk.size());
    std::memcpy(in.get(), chunk.data(), chunk.size());
    const FeedResult fed = f.Feed(in.get(), chunk.size(), last, buf.get());
    if (fed.retract_to != kNoPosition) r.out.resize(fed.retract_to);
    r.out.append(buf.get(), fed.produced);
    carry = chunk.substr(fed.consumed);
    r.status = fed.status;
    if (fed.status != FeedResult::Status::kOk) break;
  }
  r.line = f.line();
  r.total = f.total();
  r.left = carry.size() + (text.size() - from);
  return r;
}

// Returns the code page named `posix` for iconv and `windows` on Windows, or nothing when the
// system lacks it.
inline std::optional<TextEncoding> LoadCodePage([[maybe_unused]] const char* posix,
                                                [[maybe_unused]] const char* windows) {
#ifdef _WIN32
  const char* name = windows;
#else
  const char* name = posix;
#endif
  try {
    return TextEncoding::ForCharset(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Returns every kernel this build has and the processor runs, the reference first.
inline std::vector<FlattenKernel> AllKernels() {
  const std::vector<FlattenKernel> fastest_first = KernelsHere();
  return {fastest_first.rbegin(), fastest_first.rend()};
}

}  // namespace qv
