// The fast kernels against the scalar one and the plain rules on UTF-8 text built to meet a
// step's edges: each kind of byte and character at every offset of the first steps, whole and
// with the piece cut inside or right after it.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encoding/text_encoding.h"
#include "flatten/flatten.h"
#include "testing/flatten_feed.h"
#include "testing/kernel_comparison.h"

namespace qv {
namespace {

using testkit::CompareOnText;
using testkit::Load;
using testkit::RandomCuts;
using testkit::Repeat;

// A break, a space before a break, a character of each length, white space of each length,
// or white space longer than a step (inside a line, before a break, after one) at every
// offset of the first steps, whole and with the piece ending right after it.
TEST(FlattenKernels, MatchTheReferenceWithEachPieceAtEveryOffset) {
  const std::string long_white = Repeat("\v \xC2\xA0 \xE2\x80\x89\f", 10);
  const std::vector<std::string> pieces = {"\r",
                                           "\n",
                                           "\r\n",
                                           " \r\n",
                                           "  ",
                                           "\t",
                                           "ж",
                                           "—",
                                           "\xF0\x9F\x98\x80",
                                           "\xC2\xA0",
                                           "\x01",
                                           "\xD0",
                                           "\v",
                                           "\xE2\x80\x83",
                                           "\xE3\x80\x80",
                                           "\xE0\x80\x80",
                                           "\xED\xA0\x80",
                                           long_white,
                                           long_white + "\r\n",
                                           "\n" + long_white,
                                           Repeat("\xE2\x80\x94", 30)};
  for (const std::string& piece : pieces) {
    for (std::size_t offset = 0; offset < 200; ++offset) {
      for (const std::string& before : {std::string(offset, 'a'), "a" + std::string(offset, ' ')}) {
        const std::string text = before + piece + " b " + piece + std::string(70, 'c') + piece;
        for (const std::vector<std::size_t>& cuts :
             {std::vector<std::size_t>{}, std::vector<std::size_t>{offset + piece.size()}}) {
          if (!CompareOnText(text, TextEncoding::Utf8(), cuts)) return;
        }
      }
    }
  }
}

// Two-byte characters in runs of Russian text, valid and not, at every offset of the first
// steps and blocks: a lead followed by exactly one continuation is text, the two-byte white
// space is kept inside a line and dropped at its ends, and a lead alone, a continuation too
// many, a stray continuation or an overlong C0/C1 lead is refused at the same line as the
// reference does, also where a lead ends a step and its continuation starts the next. Fed
// whole, cut right after the piece's first byte (between a lead and its continuation) and cut
// after the piece, and once more with the text ending in a lead.
TEST(FlattenKernels, MatchTheReferenceOnTwoByteCharactersAtEveryOffset) {
  const std::string russian = Repeat("\xD0\xB6\xD1\x91\xD0\x9B\xD1\x8F", 12);  // жёЛя
  struct Piece {
    std::string text;
    bool valid;
  };
  const std::vector<Piece> pieces = {
      {russian, true},
      {"\xC2\x80\xC3\xA9\xDF\xBF\xC2\xAB\xC2\xBB", true},  // the lowest, the highest, guillemets
      {"\xD0\xB6\xC2\xA0\xD0\xB6", true},
      {"\xD0\xB6\xC2\x85\xD1\x8F", true},
      {"\xC2\xA0" + russian + "\xC2\xA0\r\n", true},
      {"\xD0\xB6\xC2\xA0\r\n", true},  // white space ending a line, wherever a step ends
      {"\xD0\xB6\xC2\x85 \n", true},
      {"\xD0", false},
      {"\xD0 \xB6", false},
      {"\xD0\xD0\xB6", false},
      {"\xD0\xB6\xB6", false},
      {"\xB6\xD0\xB6", false},
      {"\xC0\xB6", false},
      {"\xC1\xBF", false},
      {"\xDF\x7F", false},
      {"\xDF\xC0", false},
  };
  for (const auto& [piece, valid] : pieces) {
    for (std::size_t offset = 0; offset < 200; ++offset) {
      const std::string ascii_before(offset, 'a');
      const std::string russian_before =
          Repeat("\xD0\xB6", static_cast<int>(offset / 2)) + (offset % 2 ? "a" : "");
      for (const std::string& before : {ascii_before, russian_before}) {
        const std::string text = before + piece + " " + russian + piece + "\r\n" + russian;
        for (const std::vector<std::size_t>& cuts :
             {std::vector<std::size_t>{}, std::vector<std::size_t>{offset + 1},
              std::vector<std::size_t>{offset + piece.size()}}) {
          const std::optional<FeedOutcome> want = CompareOnText(text, TextEncoding::Utf8(), cuts);
          ASSERT_TRUE(want);
          EXPECT_EQ(want->status,
                    valid ? FeedResult::Status::kOk : FeedResult::Status::kInvalidText)
              << ::testing::PrintToString(text);
        }
      }
    }
  }
  for (std::size_t offset = 0; offset < 200; ++offset) {
    const std::string text = std::string(offset, 'a') + russian + "\xD1";
    for (const std::vector<std::size_t>& cuts :
         {std::vector<std::size_t>{}, std::vector<std::size_t>{text.size() - 1}}) {
      const std::optional<FeedOutcome> want = CompareOnText(text, TextEncoding::Utf8(), cuts);
      ASSERT_TRUE(want);
      // A lead that ends the input is no character.
      EXPECT_EQ(want->status, FeedResult::Status::kInvalidText);
    }
  }
}

// Characters of three and four bytes, valid and not, one after another between ASCII or
// Russian text at every offset of the first steps, whole and cut inside the character: the
// steps take valid ones as text and must refuse the others where the reference does. After
// a vertical tab, the steps that go on their own meet them.
TEST(FlattenKernels, MatchTheReferenceOnLongCharactersAtEveryOffset) {
  struct Piece {
    std::string text;
    bool valid;
  };
  const std::vector<Piece> pieces = {
      {"\xE2\x80\x94\xE2\x80\xA6\xEF\xBF\xBD", true},  // a dash, an ellipsis, U+FFFD
      {"\xF0\x90\x80\x80", true},                      // the lowest of four bytes
      {"\xF4\x8F\xBF\xBF", true},                      // the highest, U+10FFFF
      {Repeat("\xF0\x9F\x98\x80", 20), true},          // emoji longer than a step
      {"\xE2\x80\x94\xF1\x80\x80\x80\xE2\x80\x94", true},
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xF0\x9F\x98\x41", false},  // a fourth byte that is no continuation
      {"\xF0\x9F\x98", false},
      {"\xF0\x9F\x98\x80\x80", false},
      {"\xE0\x9F\xBF", false},  // overlong
      {"\xED\xA0\x80", false},  // a surrogate
      {"\xE2\x80\x41", false},
  };
  for (const auto& [piece, valid] : pieces) {
    for (std::size_t offset = 0; offset < 200; ++offset) {
      const std::string russian_before =
          Repeat("\xD0\xB6", static_cast<int>(offset / 2)) + (offset % 2 ? "a" : "");
      for (const std::string& before :
           {std::string(offset, 'a'), russian_before, "\v" + std::string(offset, 'a')}) {
        const std::string text = before + piece + "x " + piece + std::string(70, 'c') + "\r\n";
        for (const std::vector<std::size_t>& cuts :
             {std::vector<std::size_t>{}, std::vector<std::size_t>{offset + 2}}) {
          const std::optional<FeedOutcome> want = CompareOnText(text, TextEncoding::Utf8(), cuts);
          ASSERT_TRUE(want);
          EXPECT_EQ(want->status,
                    valid ? FeedResult::Status::kOk : FeedResult::Status::kInvalidText)
              << ::testing::PrintToString(text);
        }
      }
    }
  }
}

// The line limit reached in the step after one that took a lead in its last byte, among
// other white space: the steps must give the lead back and stop before the continuation, so
// that the text is refused for its lines, as the reference refuses it, not for a broken
// character. The lead falls at every offset of a step.
TEST(FlattenKernels, MatchTheReferenceAtTheLineLimitAfterALeadEndsAStep) {
  const std::string empty_lines(kMaxLines - 1, '\n');
  for (std::size_t offset = 0; offset < 140; ++offset) {
    const std::string text =
        empty_lines + "\v" + std::string(offset, 'a') + "\xD0\xB6\v\n\n" + std::string(70, 'y');
    const std::optional<FeedOutcome> want = CompareOnText(text, TextEncoding::Utf8(), {});
    ASSERT_TRUE(want);
    EXPECT_EQ(want->status, FeedResult::Status::kTooManyLines);
  }
}

// Every three-byte UTF-8 character, inside a line, ending one and starting the next: the
// steps tell its white space from its text by its bytes, and must agree with the reference
// on each. Fed whole and cut at random.
TEST(FlattenKernels, MatchTheReferenceOnEveryThreeByteCharacter) {
  std::string text;
  for (char32_t cp = 0x800; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // surrogates are no characters
    const std::string c = {static_cast<char>(0xE0 | cp >> 12),
                           static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
    text += "x" + c + "y" + c + "\n" + c + "z ";
  }
  std::mt19937 rng(3000);
  for (int round = 0; round < 3; ++round) {
    const std::optional<FeedOutcome> want =
        CompareOnText(text, TextEncoding::Utf8(),
                      round == 0 ? std::vector<std::size_t>{} : RandomCuts(text.size(), rng));
    ASSERT_TRUE(want);
    EXPECT_EQ(want->status, FeedResult::Status::kOk);
  }
}

// Steps that hold other white space mostly drop one run of bytes, the end of a line with its
// break, and move the bytes after it up in place of packing them. Ends of one run and of two,
// at every offset of the first step, with the text cut off at every length after them, so
// that the step meets too few bytes left to move them that way as well as enough; in UTF-8
// and in CP1251, where the no-break space is A0.
TEST(FlattenKernels, MatchTheReferenceWhereAStepDropsOneRun) {
  const std::optional<TextEncoding> cp1251 = Load({"CP1251", "CP1251"});
  ASSERT_TRUE(cp1251);
  const std::pair<TextEncoding, std::string> pages[] = {{TextEncoding::Utf8(), "\xC2\xA0"},
                                                        {*cp1251, "\xA0"}};
  for (const auto& [encoding, no_break] : pages) {
    SCOPED_TRACE(encoding.name());
    const std::vector<std::string> ends = {"\n",
                                           "\r\n",
                                           "\r",
                                           " \n",
                                           no_break + "\r\n",
                                           "\v \f" + no_break + "  \r\n",
                                           "\r\n\r\n\n",
                                           "\n \f",
                                           std::string(40, ' ') + "\n",
                                           no_break + "\nh\v\r\n"};  // two runs
    for (const std::string& end : ends) {
      for (std::size_t offset = 0; offset < 72; ++offset) {
        // Other white space first, so that the first step goes on its own.
        const std::string line = "a\vb" + no_break + std::string(offset, 'c');
        const std::string text = line + end + "d" + no_break + "e\f" + std::string(70, 'g');
        for (std::size_t size = line.size(); size <= text.size(); ++size)
          for (const std::vector<std::size_t>& cuts :
               {std::vector<std::size_t>{}, std::vector<std::size_t>{line.size() + end.size()}})
            if (!CompareOnText(text.substr(0, size), encoding,
                               cuts.empty() || cuts[0] <= size ? cuts : std::vector<std::size_t>{}))
              return;
      }
    }
  }
}

}  // namespace
}  // namespace qv
