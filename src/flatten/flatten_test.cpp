#include "flatten/flatten.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "testing/flatten_feed.h"

namespace qv {
namespace {

struct FlattenCase {
  const char* name;
  std::string input;
  std::string output;
};

// Every rule, one row each, in UTF-8.
const std::vector<FlattenCase>& Cases() {
  // clang-format off
  static const std::vector<FlattenCase> cases = {
      {"Empty", "", ""},
      {"OneLineNoBreak", "abc", "abc"},
      {"TabsAndSpacesInside", "  color:\t\tred;\t", "color: red;"},
      {"IndentedBlock", "p {\n  margin: 0;\n}", "p {margin: 0;}"},
      {"WordsGlued", "Hello\nworld\n", "Helloworld"},
      {"BlankLinesVanish", "a\n\n \t \n\tb", "ab"},
      {"CrLf", "a \r\n b\r\n", "ab"},
      {"CrOnly", "a \r b\r", "ab"},
      {"MixedBreaks", "a\r\nb\rc\nd", "abcd"},
      {"CrCrLf", "a\r\r\nb", "ab"},
      {"SpaceRunsCollapse", "a     b  \t  c", "a b c"},
      {"StringLiteralsToo", "s = \"x    y\";", "s = \"x y\";"},
      {"NbspInsideKept", "a\xC2\xA0\xC2\xA0z", "a\xC2\xA0\xC2\xA0z"},
      {"NbspAtEndsTrimmed", "\xC2\xA0 a \xC2\xA0", "a"},
      {"FormFeedAndVtInside", "a\fb\vc", "a\fb\vc"},
      {"FormFeedAndVtAtEnds", "\f\va\v\f\nb", "ab"},
      {"SpacesAroundFormFeedNotJoined", "a  \f  b", "a \f b"},
      {"InfoSeparatorsTrimmed", "\x1C\x1D" "a\x1E\x1F", "a"},
      {"NelTrimmedNotABreak", "\xC2\x85" "a\xC2\x85" "b\xC2\x85", "a\xC2\x85" "b"},
      {"UnicodeSpacesTrimmed",
       "\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"
       "\xE3\x80\x80x\xE3\x80\x80\xE2\x80\x85",
       "x"},
      {"ZeroWidthSpaceIsText", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
      {"BomIsText", "\xEF\xBB\xBF  a", "\xEF\xBB\xBF a"},
      {"BomAlone", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {"NulIsText", std::string("a\0 \0b", 5), std::string("a\0 \0b", 5)},
      {"CyrillicText", "  Привет,\t\tмир  \r\n", "Привет, мир"},
      {"FourByteChars", "\xF0\x9F\x98\x80  \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80"},
  };
  // clang-format on
  return cases;
}

// Every rule runs through every kernel.
class FlattenRules : public testing::TestWithParam<std::tuple<FlattenCase, FlattenKernel>> {
 protected:
  const FlattenCase& Case() const { return std::get<0>(GetParam()); }
  FlattenKernel Kernel() const { return std::get<1>(GetParam()); }
};

TEST_P(FlattenRules, WholeText) {
  EXPECT_EQ(FlattenText(Case().input, TextEncoding::Utf8(), Kernel()), Case().output);
}

// Feeds the text in two pieces split at every position, taking back output as told, the
// way ConvertFile does; the result must not depend on where pieces end.
TEST_P(FlattenRules, EverySplitPoint) {
  const std::string& in = Case().input;
  const TextEncoding utf8 = TextEncoding::Utf8();
  for (std::size_t split = 0; split <= in.size(); ++split) {
    const FeedOutcome r = FeedCutAt(in, utf8, Kernel(), {split});
    ASSERT_EQ(r.status, FeedResult::Status::kOk) << "split " << split;
    EXPECT_EQ(r.out, Case().output) << "split " << split;
    EXPECT_EQ(r.left, 0u);
    EXPECT_EQ(r.total, r.out.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Utf8, FlattenRules,
                         testing::Combine(testing::ValuesIn(Cases()),
                                          testing::ValuesIn(AllKernels())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::string(KernelName(std::get<1>(info.param)));
                         });

// Runs `body` once for every kernel, naming the kernel in failures.
template <class Body>
void ForEachKernel(Body body) {
  for (FlattenKernel kernel : AllKernels()) {
    SCOPED_TRACE(KernelName(kernel));
    body(kernel);
  }
}

TEST(Flatten, OutputNeverHoldsALineBreak) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::string(i % 7, ' ') + "x\r\n\n\r" + char('a' + i % 26);
  const std::string out = FlattenText(text, TextEncoding::Utf8());
  EXPECT_EQ(out.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(out.find("  "), std::string::npos);
}

// Trailing white space written in an earlier piece must be taken back when the line
// ends in a later one; white space followed by text must stay.
TEST(Flatten, RetractsWhiteSpaceFromEarlierPieces) {
  const TextEncoding utf8 = TextEncoding::Utf8();
  ForEachKernel([&](FlattenKernel kernel) {
    Flattener f(utf8, kernel);
    char buf[16];
    FeedResult r = f.Feed("ab \f", 4, false, buf);
    EXPECT_EQ(std::string(buf, r.produced), "ab \f");
    EXPECT_EQ(f.committed(), 2u);
    r = f.Feed(" \nc", 3, true, buf);
    EXPECT_EQ(r.retract_to, 2u);
    EXPECT_EQ(std::string(buf, r.produced), "c");
    EXPECT_EQ(f.total(), 3u);
  });
}

struct InvalidCase {
  const char* name;
  std::string input;
  std::uint64_t line;
};

class InvalidUtf8 : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidUtf8, IsRefusedAtItsLine) {
  const TextEncoding utf8 = TextEncoding::Utf8();
  ForEachKernel([&](FlattenKernel kernel) {
    Flattener f(utf8, kernel);
    const std::string& in = GetParam().input;
    std::string buf(in.size(), '\0');
    FeedResult r = f.Feed(in.data(), in.size(), true, buf.data());
    EXPECT_EQ(r.status, FeedResult::Status::kInvalidText);
    EXPECT_EQ(f.line(), GetParam().line);
  });
}

INSTANTIATE_TEST_SUITE_P(Sequences, InvalidUtf8,
                         testing::Values(InvalidCase{"LoneContinuation", "a\x80", 1},
                                         InvalidCase{"OverlongTwoByte", "ok\n\xC0\xAF", 2},
                                         InvalidCase{"OverlongC1", "\xC1\xBF", 1},
                                         InvalidCase{"OverlongThreeByte", "\n\n\xE0\x80\xAF", 3},
                                         InvalidCase{"OverlongFourByte", "\xF0\x8F\xBF\xBF", 1},
                                         InvalidCase{"Surrogate", "x\r\n\xED\xA0\x80", 2},
                                         InvalidCase{"AboveMax", "\xF4\x90\x80\x80", 1},
                                         InvalidCase{"LeadF5", "\xF5\x80\x80\x80", 1},
                                         InvalidCase{"ByteFF", "\xFF", 1},
                                         InvalidCase{"MissingContinuation",
                                                     "\xE2\x80"
                                                     "a",
                                                     1},
                                         InvalidCase{"TruncatedAtEnd", "abc\n\xE2\x80", 2},
                                         InvalidCase{"TruncatedFourAtEnd", "\xF0\x9F\x98", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A character cut off at the end of a piece that is not the last waits for the next one.
TEST(Flatten, IncompleteCharacterWaitsForMoreInput) {
  const TextEncoding utf8 = TextEncoding::Utf8();
  ForEachKernel([&](FlattenKernel kernel) {
    Flattener f(utf8, kernel);
    char buf[8];
    FeedResult r = f.Feed("a\xD0", 2, false, buf);
    EXPECT_EQ(r.status, FeedResult::Status::kOk);
    EXPECT_EQ(r.consumed, 1u);
    r = f.Feed("\xD0\x96", 2, true, buf);
    EXPECT_EQ(r.status, FeedResult::Status::kOk);
    EXPECT_EQ(std::string(buf, r.produced), "\xD0\x96");
  });
}

// Returns `count` lines of "x" joined by `end`.
std::string Lines(std::uint64_t count, const std::string& end) {
  std::string s;
  for (std::uint64_t i = 0; i < count; ++i) s += "x" + end;
  return s;
}

TEST(Flatten, LineLimit) {
  const TextEncoding utf8 = TextEncoding::Utf8();
  struct Case {
    std::string text;
    bool refused;
  } cases[] = {
      {Lines(kMaxLines, "\n"), false},            // the last line ends with a break
      {Lines(kMaxLines - 1, "\n") + "x", false},  // the last line has none
      {Lines(kMaxLines, "\r\n"), false},
      {Lines(kMaxLines, "\r"), false},
      {Lines(kMaxLines, "\n") + "x", true},
      {Lines(kMaxLines, "\n") + "\n", true},  // a blank line counts
      {Lines(kMaxLines, "\r") + " ", true},
      {Lines(kMaxLines + 1, "\n"), true},
      {std::string(kMaxLines + 1, '\n'), true},
      // Plenty of text after the last allowed line, so that wide steps reach past it.
      {Lines(kMaxLines, "\n") + std::string(200, 'y'), true},
      {Lines(kMaxLines, "\r\n") + std::string(200, ' ') + "\r\n", true},
  };
  ForEachKernel([&](FlattenKernel kernel) {
    for (const Case& c : cases) {
      Flattener f(utf8, kernel);
      std::string buf(c.text.size(), '\0');
      FeedResult r = f.Feed(c.text.data(), c.text.size(), true, buf.data());
      EXPECT_EQ(r.status == FeedResult::Status::kTooManyLines, c.refused)
          << "size " << c.text.size();
      if (!c.refused) {
        EXPECT_EQ(r.produced, kMaxLines);  // one "x" per line
      }
    }
  });
}

// A CR that ends the last allowed line may be followed by its LF in the next piece.
TEST(Flatten, LineLimitWithCrLfSplitAcrossPieces) {
  const TextEncoding utf8 = TextEncoding::Utf8();
  const std::string text = Lines(kMaxLines, "\r\n");
  ForEachKernel([&](FlattenKernel kernel) {
    Flattener f(utf8, kernel);
    std::string buf(text.size(), '\0');
    FeedResult r = f.Feed(text.data(), text.size() - 1, false, buf.data());
    ASSERT_EQ(r.status, FeedResult::Status::kOk);
    r = f.Feed("\n", 1, true, buf.data());
    EXPECT_EQ(r.status, FeedResult::Status::kOk);
  });
}

TEST(Flatten, LongWhiteSpaceRunIsLinear) {
  // Twenty million tabs and spaces inside one line: one space comes out.
  std::string text = "a";
  text.reserve(20'000'002);
  for (int i = 0; i < 10'000'000; ++i) text += "\t ";
  text += "b";
  ForEachKernel([&](FlattenKernel kernel) {
    EXPECT_EQ(FlattenText(text, TextEncoding::Utf8(), kernel), "a b");
  });
}

}  // namespace
}  // namespace qv
