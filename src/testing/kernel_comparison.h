// What the kernels' tests share: random text drawn from an alphabet, random cuts, and every
// kernel fed the same text cut the same way, held to the scalar kernel and the plain rules.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encoding/text_encoding.h"
#include "flatten/flatten.h"
#include "testing/flatten_comparison.h"
#include "testing/flatten_feed.h"

namespace qv::testkit {

// Random text made of pieces drawn from an alphabet; ordinary runs of any length.
class TextGenerator {
 public:
  // `rare` pieces (invalid sequences, say) are drawn one time in `rare_odds` only.
  TextGenerator(std::vector<std::string> common, std::vector<std::string> rare, int rare_odds,
                std::string run_alphabet)
      : common_(std::move(common)),
        rare_(std::move(rare)),
        rare_odds_(rare_odds),
        run_alphabet_(std::move(run_alphabet)) {}

  // Returns a text of up to `max_pieces` pieces.
  std::string Text(std::mt19937& rng, int max_pieces) const {
    std::string text;
    const int pieces = std::uniform_int_distribution<int>(0, max_pieces)(rng);
    for (int i = 0; i < pieces; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
      if (kind == 0) {
        // A run of plain text, often long enough to cross one or more blocks.
        const int length = std::uniform_int_distribution<int>(1, 70)(rng);
        for (int k = 0; k < length; ++k) text += Pick(run_alphabet_, rng);
      } else if (!rare_.empty() && std::uniform_int_distribution<int>(1, rare_odds_)(rng) == 1) {
        text += Pick(rare_, rng);
      } else {
        text += Pick(common_, rng);
      }
    }
    return text;
  }

 private:
  // Returns one element of `items`, chosen at random.
  template <class Items>
  static typename Items::value_type Pick(const Items& items, std::mt19937& rng) {
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
  }

  std::vector<std::string> common_;
  std::vector<std::string> rare_;
  int rare_odds_;
  std::string run_alphabet_;
};

// Returns up to four ascending cut positions in [0, size].
inline std::vector<std::size_t> RandomCuts(std::size_t size, std::mt19937& rng) {
  std::vector<std::size_t> cuts(std::uniform_int_distribution<int>(0, 4)(rng));
  for (std::size_t& cut : cuts) cut = std::uniform_int_distribution<std::size_t>(0, size)(rng);
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// The counts of texts that converted, that were refused for their bytes or length, and
// that were refused because trimming would cut a UTF-8 character, so a test can show what
// it reached.
struct Tally {
  int ok = 0;
  int refused = 0;
  int cut = 0;
};

// Feeds `text` cut at `cuts` to every kernel and expects the plain rules' outcome, and the
// scalar kernel's to the letter; returns that outcome, or nothing after reporting the first
// kernel that differs.
inline std::optional<FeedOutcome> CompareOnText(const std::string& text,
                                                const TextEncoding& encoding,
                                                const std::vector<std::size_t>& cuts) {
  const FeedOutcome want = FeedCutAt(text, encoding, FlattenKernel::kScalar, cuts);
  const std::string rules = qv::testkit::Difference(qv::testkit::FlattenByTheRules(text, encoding),
                                                    qv::testkit::AsRulesOutcome(want));
  if (!rules.empty()) {
    ADD_FAILURE() << "Scalar and the plain rules differ with " << cuts.size()
                  << " cuts: " << ::testing::PrintToString(text) << "\n"
                  << rules;
    return std::nullopt;
  }
  for (FlattenKernel kernel : AllKernels()) {
    if (kernel == FlattenKernel::kScalar) continue;
    const FeedOutcome got = FeedCutAt(text, encoding, kernel, cuts);
    if (got == want) continue;
    ADD_FAILURE() << KernelName(kernel) << " differs with " << cuts.size()
                  << " cuts: " << ::testing::PrintToString(text) << "\n got "
                  << ::testing::PrintToString(got.out) << " status " << static_cast<int>(got.status)
                  << " line " << got.line << "\nwant " << ::testing::PrintToString(want.out)
                  << " status " << static_cast<int>(want.status) << " line " << want.line;
    return std::nullopt;
  }
  return want;
}

// Feeds `count` texts to every kernel, whole and cut at random, and expects each fast
// kernel to match the scalar one.
inline Tally CompareKernels(const TextGenerator& gen, const TextEncoding& encoding, int count,
                            std::uint32_t seed) {
  std::mt19937 rng(seed);
  Tally tally;
  for (int i = 0; i < count; ++i) {
    const std::string text = gen.Text(rng, 60);
    for (int cut_round = 0; cut_round < 3; ++cut_round) {
      const std::vector<std::size_t> cuts =
          cut_round == 0 ? std::vector<std::size_t>{} : RandomCuts(text.size(), rng);
      const std::optional<FeedOutcome> want = CompareOnText(text, encoding, cuts);
      if (!want) return tally;
      if (cut_round != 0) continue;
      if (want->status == FeedResult::Status::kOk)
        ++tally.ok;
      else if (want->status == FeedResult::Status::kCutsCharacter)
        ++tally.cut;
      else
        ++tally.refused;
    }
  }
  return tally;
}

inline constexpr char kAsciiRun[] = "abcdefghijklmnopqrstuvwxyz{}();:.,=+-*/<>\"'#0123456789\x7F";

// Returns `s` `count` times over.
inline std::string Repeat(const std::string& s, int count) {
  std::string r;
  for (int i = 0; i < count; ++i) r += s;
  return r;
}

// A single-byte code page as the system decodes it, and the text a test draws from it.
struct CodePage {
  const char* posix_name;
  const char* windows_name;
};

// Returns the code page's encoding, or nothing when the system lacks it.
inline std::optional<TextEncoding> Load(const CodePage& page) {
  return LoadCodePage(page.posix_name, page.windows_name);
}

}  // namespace qv::testkit
