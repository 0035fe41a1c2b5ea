#include "testing/flatten_comparison.h"

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

#include "flatten/flatten.h"

namespace qv::testkit {

FlattenOutcome FeedUtf8InSizes(std::string_view text, const std::vector<std::size_t>& sizes,
                               bool last_with_data) {
  static const TextEncoding kUtf8 = TextEncoding::Utf8();
  Flattener flattener(kUtf8);
  FlattenOutcome outcome;
  std::string input;  // the bytes left unconsumed, then the next piece
  std::size_t next = 0;
  for (std::size_t piece = 0;; ++piece) {
    const std::size_t size = std::min(sizes[piece % sizes.size()], text.size() - next);
    input.append(text.substr(next, size));
    next += size;
    const bool last = size == 0 || (last_with_data && next == text.size());
    // The piece in a heap array of its own size, so that AddressSanitizer sees a read past it.
    const auto in = std::make_unique_for_overwrite<char[]>(input.size());
    std::memcpy(in.get(), input.data(), input.size());
    std::vector<char> out(input.size());  // exactly the room the contract promises
    const FeedResult r = flattener.Feed(in.get(), input.size(), last, out.data());
    if (r.consumed > input.size() || r.produced > input.size())
      throw std::logic_error("the flattener used more than it was given");
    if (r.retract_to != kNoPosition) {
      if (r.retract_to > outcome.flat.size())
        throw std::logic_error("the flattener took back more than it wrote");
      outcome.flat.resize(r.retract_to);
    }
    outcome.flat.append(out.data(), r.produced);
    if (outcome.flat.size() != flattener.total() || flattener.committed() > flattener.total())
      throw std::logic_error("the flattener's output positions do not add up");
    if (r.status == FeedResult::Status::kInvalidText)
      return {FlattenOutcome::Kind::kInvalidText, {}, flattener.line()};
    if (r.status == FeedResult::Status::kTooManyLines)
      return {FlattenOutcome::Kind::kTooManyLines, {}, 0};
    if (last) {
      if (r.consumed != input.size()) throw std::logic_error("the last piece was not used up");
      return outcome;
    }
    input.erase(0, r.consumed);
    if (input.size() >= 4) throw std::logic_error("more than one character cut off was left");
  }
}

std::string CompareWithTheRules(std::string_view text, bool near_line_limit) {
  const FlattenOutcome expected = FlattenByTheRules(text);
  std::seed_seq seed(text.begin(), text.end());
  std::minstd_rand random(seed);
  std::vector<std::size_t> random_sizes;
  for (int i = 0; i < 8; ++i) random_sizes.push_back(1 + random() % 16);
  const struct {
    const char* name;
    std::vector<std::size_t> sizes;
    bool last_with_data;
  } ways[] = {
      {"whole", {text.size()}, true},
      {"whole, then the end", {text.size()}, false},
      {"a byte at a time", {1}, false},
      {"in random pieces", random_sizes, false},
      {"in random pieces, the last with data", random_sizes, true},
  };
  for (const auto& way : ways) {
    const std::string difference =
        Difference(expected, FeedUtf8InSizes(text, way.sizes, way.last_with_data));
    if (!difference.empty()) return std::string(way.name) + ": " + difference;
  }

  if (!near_line_limit) return "";
  // The same text after empty lines, so that its own lines reach the line limit.
  const std::uint64_t lines_before = kMaxLines - 1 - random() % 4;
  const std::string after_empty_lines = std::string(lines_before, '\n') + std::string(text);
  const std::string difference =
      Difference(FlattenByTheRules(text, lines_before),
                 FeedUtf8InSizes(after_empty_lines, {lines_before, 3, 1, 7}, false));
  if (!difference.empty())
    return "after " + std::to_string(lines_before) + " empty lines: " + difference;
  return "";
}

FlattenOutcome AsRulesOutcome(const FeedOutcome& fed) {
  using Kind = FlattenOutcome::Kind;
  switch (fed.status) {
    case FeedResult::Status::kOk:
      break;
    case FeedResult::Status::kInvalidText:
      return {Kind::kInvalidText, {}, fed.line};
    case FeedResult::Status::kTooManyLines:
      return {Kind::kTooManyLines, {}, 0};
    case FeedResult::Status::kCutsCharacter:
      return {Kind::kCutsCharacter, {}, fed.line};
  }
  return {Kind::kFlat, fed.out, 0};
}

}  // namespace qv::testkit
