// The fast kernels against the scalar reference on random text: same output, and the
// same refusal at the same line, wherever the pieces are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encoding/text_encoding.h"
#include "flatten/flatten.h"
#include "flatten/flatten_kernels.h"
#include "flatten/flatten_step_tables.h"
#include "flatten/flatten_steps.h"
#include "testing/flatten_comparison.h"
#include "testing/flatten_feed.h"

namespace qv {
namespace {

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
std::vector<std::size_t> RandomCuts(std::size_t size, std::mt19937& rng) {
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
std::optional<FeedOutcome> CompareOnText(const std::string& text, const TextEncoding& encoding,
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
Tally CompareKernels(const TextGenerator& gen, const TextEncoding& encoding, int count,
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

const char kAsciiRun[] = "abcdefghijklmnopqrstuvwxyz{}();:.,=+-*/<>\"'#0123456789\x7F";

TEST(FlattenKernels, MatchTheReferenceOnRandomUtf8) {
  const TextGenerator gen({" ",
                           "  ",
                           "\t",
                           " \t ",
                           "\r",
                           "\n",
                           "\r\n",
                           "\v",
                           "\f",
                           "\x1C",
                           "\x1D",
                           "\x1E",
                           "\x1F",
                           std::string(1, '\0'),
                           "\x01",
                           "\x1B",
                           "\xC2\x85",
                           "\xC2\xA0",
                           "\xC2\xA9",
                           "\xC2\xBB",
                           "\xC3\xA9",
                           "\xDF\xBF",
                           "\xD0\x96",
                           "\xD1\x8F",
                           "Привет",
                           "\xE1\x9A\x80",
                           "\xE2\x80\x80",
                           "\xE2\x80\x8A",
                           "\xE2\x80\x8B",
                           "\xE2\x80\x94",
                           "\xE2\x80\xA8",
                           "\xE2\x80\xAF",
                           "\xE2\x81\x9F",
                           "\xE3\x80\x80",
                           "\xEF\xBB\xBF",
                           "\xF0\x9F\x98\x80",
                           "\xF4\x8F\xBF\xBF",
                           std::string(20, ' '),
                           std::string(40, '\t')},
                          {"\x80", "\xBF", "\xC0\xAF", "\xC1\xBF", "\xC2", "\xD0", "\xE2\x80",
                           "\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                           "\xF5\x80", "\xFF", "\xD0\xD0", "\xC2 "},
                          80, kAsciiRun);
  const Tally tally = CompareKernels(gen, TextEncoding::Utf8(), 4000, 20240517);
  // Both outcomes must have been reached for the comparison to mean anything.
  EXPECT_GT(tally.ok, 400);
  EXPECT_GT(tally.refused, 400);
}

// Long lines of ordinary text with single spaces: the shape blocks take whole.
TEST(FlattenKernels, MatchTheReferenceOnLongPlainLines) {
  const TextGenerator gen({" ", "\t", "\r\n", "ж", "Ёлка", "\xC2\xA0", "  "}, {}, 1,
                          std::string(kAsciiRun) + "\xD0\x96\xD1\x8F");
  CompareKernels(gen, TextEncoding::Utf8(), 1500, 7);
}

// Lines of text with single spaces and tabs, which whole steps copy as they are, and now and
// then a space or a tab before a break or another space: steps copied whole must still leave
// the right space pending for the next step to take back or keep.
TEST(FlattenKernels, MatchTheReferenceOnSingleSpacedLines) {
  const TextGenerator gen(
      {" ", "\t", "a b", "x\ty", "\xD0\x96 \xD1\x8F", " \r\n", "\t\n", " \r", "\r\n", "\n", "  ",
       std::string(64, 'q') + " ", std::string(63, 'w') + "\t"},
      {" \t", "\xC2\xA0", "\xE2\x80\x94"}, 6, "abcdefgh;{}()=");
  const Tally tally = CompareKernels(gen, TextEncoding::Utf8(), 3000, 1764);
  EXPECT_GT(tally.ok, 2000);
}

// What wide steps could get wrong: runs of spaces as long as a step or longer, CRs and
// breaks wherever a step may end, characters that straddle a step's edge, and runs of
// characters no step takes, long enough that steps pause for a while and start again
// anywhere inside or after them.
TEST(FlattenKernels, MatchTheReferenceAtStepEdges) {
  const TextGenerator gen(
      {" ", "\r", "\n", "\r\n", " \r\n", "\t\r", "ж", "—", "\xC2\xA0", "\xC2\x85", "\f",
       std::string(63, ' '), std::string(64, ' '), std::string(65, '\t'), std::string(130, ' '),
       "\r\n" + std::string(62, ' '), std::string(20, '\v'), "\v\f\v\f\v\f\v\f\v\f\v\f\v\f\v \t",
       "— — — — — — "},
      {"\xC2", "\xD0 ", "\x80", "\xE2\x80"}, 60, "abcdefgh;{}");
  const Tally tally = CompareKernels(gen, TextEncoding::Utf8(), 3000, 64);
  EXPECT_GT(tally.ok, 300);
  EXPECT_GT(tally.refused, 100);
}

// Returns `s` `count` times over.
std::string Repeat(const std::string& s, int count) {
  std::string r;
  for (int i = 0; i < count; ++i) r += s;
  return r;
}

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

// A single-byte code page as the system decodes it, and the text a test draws from it.
struct CodePage {
  const char* posix_name;
  const char* windows_name;
};

// Returns the code page's encoding, or nothing when the system lacks it.
std::optional<TextEncoding> Load(const CodePage& page) {
  return LoadCodePage(page.posix_name, page.windows_name);
}

// The bytes from 0x80 of a single-byte table, by what the rules make of them.
struct HighBytes {
  std::string ordinary;
  std::vector<std::string> special;  // white space, breaks, spaces: one string per byte
  std::vector<std::string> refused;
};

// Returns the high bytes of `table` sorted by class.
HighBytes SortHighBytes(const std::array<CharClass, 256>& table) {
  HighBytes bytes;
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string byte(1, static_cast<char>(b));
    if (table[b] == CharClass::kOrdinary)
      bytes.ordinary += byte;
    else if (table[b] == CharClass::kInvalid)
      bytes.refused.push_back(byte);
    else
      bytes.special.push_back(byte);
  }
  return bytes;
}

// The code pages whose tables the kernels are held to: Russian ones with their no-break
// spaces at A0 and 9A, Latin-1 with NEL at 85, and Windows' Western page with its holes.
const CodePage kCodePages[] = {
    {"CP1251", "CP1251"},
    {"KOI8-R", "CP20866"},
    {"ISO-8859-1", "CP28591"},
    {"CP1252", "CP1252"},
};

// Random text rich in each code page's own special bytes: its white space alone, between
// words and next to spaces and breaks, its ordinary letters in runs, now and then a byte it
// refuses.
TEST(FlattenKernels, MatchTheReferenceOnSingleByteCodePages) {
  for (const CodePage& page : kCodePages) {
    SCOPED_TRACE(page.posix_name);
    const std::optional<TextEncoding> encoding = Load(page);
    if (!encoding) {
      ADD_FAILURE() << "the system lacks " << page.posix_name;
      continue;
    }
    ASSERT_EQ(encoding->kind(), TextEncoding::Kind::kSingleByte);
    const HighBytes high = SortHighBytes(encoding->table());
    ASSERT_GT(high.ordinary.size(), 60u);
    std::vector<std::string> common = {" ",
                                       "  ",
                                       "\t",
                                       "\r\n",
                                       "\r",
                                       "\n",
                                       "\f",
                                       "\v",
                                       std::string(30, ' '),
                                       high.ordinary.substr(0, 8),
                                       high.ordinary.substr(40, 12)};
    for (const std::string& special : high.special) {
      common.push_back(special);
      common.push_back("a" + special + "b");
      common.push_back(" " + special + " ");
      common.push_back(special + "\r\n" + special);
    }
    const TextGenerator gen(common, high.refused, 40, std::string(kAsciiRun) + high.ordinary);
    const Tally tally = CompareKernels(gen, *encoding, 1500, 1251);
    EXPECT_GT(tally.ok, 200);
    if (high.refused.empty())
      EXPECT_EQ(tally.refused, 0);
    else
      EXPECT_GT(tally.refused, 100);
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

// A single-byte table that classes ASCII bytes its own way: blocks, which assume ASCII,
// must not be used for it.
TEST(FlattenKernels, MatchTheReferenceOnAnUnusualSingleByteTable) {
  std::array<CharClass, 256> table;
  table.fill(CharClass::kOrdinary);
  table['\n'] = CharClass::kLineFeed;
  table['a'] = CharClass::kSpace;
  table['b'] = CharClass::kWhitespace;
  table['\t'] = CharClass::kInvalid;
  const TextEncoding odd = TextEncoding::SingleByte("odd", table);
  const TextGenerator gen({" ", "  ", "a", "aa", "b", "\n", "\r"}, {"\t"}, 30, "abcdef ");
  const Tally tally = CompareKernels(gen, odd, 1000, 3);
  EXPECT_EQ(FlattenText("xaaay", odd), "x y");  // 'a' is its space, ' ' is ordinary
  EXPECT_GT(tally.refused, 50);
}

// A double-byte code page whose second bytes include ASCII letters, as in GBK: blocks
// must never start inside a character.
class DoubleByteDecoder : public CharDecoder {
 public:
  DecodedChar Next(const unsigned char* p, const unsigned char* end) const override {
    if (p[0] < 0x81 || p[0] == 0xFF) return {CharClass::kInvalid, 0};
    if (end - p < 2) return {CharClass::kIncomplete, 0};
    if (p[1] < 0x40 || p[1] == 0xFF) return {CharClass::kInvalid, 0};
    if (p[0] == 0xA1 && p[1] == 0xA1) return {CharClass::kWhitespace, 2};  // wide space
    return {CharClass::kOrdinary, 2};
  }
};

TEST(FlattenKernels, MatchTheReferenceOnADoubleByteCodePage) {
  const TextEncoding dbcs =
      TextEncoding::MultiByte("DBCS", std::make_shared<DoubleByteDecoder>(), true);
  const TextGenerator gen({" ", "  ", "\t", "\r\n", "\v", "\f", "\x1C", " \v\n", "\x81\x40",
                           "\x81\x61", "\xA1\xA1", "\xB0\x7E", "\xB0"},
                          {"\x81\x20", "\xFF"}, 30, std::string(kAsciiRun) + "\xB0\x41");
  const Tally tally = CompareKernels(gen, dbcs, 1500, 936);
  EXPECT_GT(tally.ok, 100);
  EXPECT_GT(tally.refused, 100);
}

// Returns the name of a code page on this system: `posix` for iconv, `windows` on Windows.
constexpr const char* SystemName([[maybe_unused]] const char* posix,
                                 [[maybe_unused]] const char* windows) {
#ifdef _WIN32
  return windows;
#else
  return posix;
#endif
}

// Whether this is the Windows build, whose code pages come from the system's own tables.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The system's own double-byte code pages, split by tables built from its decoding: the
// fast kernels take runs of their text (single spaces between, four characters at a time
// where they can) and must stop where the scalar kernel stops, wherever a piece ends, in
// the middle of a character too. Each code page's words, repeated to make long runs, its
// ideographic space, trail bytes that are ASCII (0x5C) and, in SHIFT_JIS, single-byte kana.
TEST(FlattenKernels, MatchTheReferenceOnTheSystemsDoubleByteCodePages) {
  struct CodePage {
    const char* name;
    std::vector<std::string> text;  // characters and words, white space among them
    std::string lead;               // a lead byte
  };
  const CodePage code_pages[] = {
      {SystemName("SHIFT_JIS", "932"),
       {"\x93\xFA\x96\x7B\x8C\xEA", "\x83\x65\x83\x4C\x83\x58\x83\x67\x95\x5C\x8E\xA6", "\x95\x5C",
        "\x81\x41", "\x81\x40", "\xB1\xB2\xB3", "\x83\x5C", "\x88\xEA"},
       "\x93"},
#ifdef _WIN32
      {"936", {"\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE", "\xA3\xAC", "\xA1\xA1"}, "\xD6"},
#else
      {"GB18030",
       {"\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE", "\xA3\xAC", "\xA1\xA1", "\x81\x30\x84\x32",
        "\x81\x36\xA3\x39", "\x94\x39\xFC\x36"},
       "\xD6"},
#endif
      {SystemName("EUC-KR", "949"),
       {"\xC7\xD1\xB1\xB9\xBE\xEE", "\xC5\xD8\xBD\xBA\xC6\xAE", "\xA1\xA1"},
       "\xC7"},
      {SystemName("BIG5", "950"),
       {"\xA4\xA4\xA4\xE5", "\xB3\x5C\xA5\x5C\xBB\x5C", "\xA1\x40"},
       "\xA4"},
  };
  for (const CodePage& cp : code_pages) {
    SCOPED_TRACE(cp.name);
    const TextEncoding enc = TextEncoding::ForCharset(cp.name);
    ASSERT_EQ(enc.kind(), TextEncoding::Kind::kMultiByte);
    // Vertical tabs and form feeds send the steps the other way, which takes the code
    // page's text too.
    std::vector<std::string> common = {" ", "  ", "\t", "\r\n", "\n", " x", "\v", "\f \x1C"};
    for (const std::string& t : cp.text) {
      common.push_back(t);
      common.push_back(t + t + t + " " + t);
    }
    // A lead byte before a space, and a byte no character starts with.
    const TextGenerator gen(common, {cp.lead + " ", "\xFF"}, 40, kAsciiRun);
    const Tally tally = CompareKernels(gen, enc, 1500, 932);
    EXPECT_GT(tally.ok, 200);
    EXPECT_GT(tally.refused, 100);
  }
}

// The system's double-byte code pages at every offset of the first steps, after ASCII and after the
// page's own characters: characters whose lead the steps look up with the leads most share, by the
// runs of its second bytes, with a second-byte set of its own (punctuation, kana), with a set that
// holds only some of its second bytes (Korean syllables at the end of the extended ones), in the
// first and last rows of the ideographs (cut short) or in the pair table; second bytes that are
// ASCII or lead bytes themselves; single-byte kana; the ideographic space inside a line and at its
// ends. Refused: a lead before a space, a break or a second byte it does not take, and a lead that
// ends the input. Fed whole, cut between the first lead and its second byte, and cut after the
// piece.
TEST(FlattenKernels, MatchTheReferenceOnDoubleByteCharactersAtEveryOffset) {
  struct Piece {
    std::string text;
    bool valid;
  };
  struct CodePage {
    const char* name;
    std::string word;  // two ideographs or syllables
    std::vector<Piece> pieces;
  };
  const CodePage code_pages[] = {
      {SystemName("SHIFT_JIS", "932"),
       "\x93\xFA\x96\x7B",
       {{"\x82\xA0\x83\x41\x81\x42", true},
        {"\x88\xEA\x98\x9F", true},
        {"\x95\x5C\x83\x5C", true},
        {"\x89\x89\x89\x89", true},
        {"\xB1\xB2\xB3", true},
        {"\x81\x40", true},
        {"\x93 ", false},
        {"\x93\n", false},
        {"\x93\x7F", false},
        {"\x81\x7F", false},
        {"\x88\x40", false},
        // Kana and punctuation leads checked by the runs of their second bytes: in a run, in
        // neither (looked up with their class), between runs, one past a run's end, and on a
        // byte inside a run that no lead takes.
        {"\x82\xA0\x82\x60\x82\x4F\x82\x81\x83\x96\x83\xA0\x81\xDA", true},
        {"\x82\x59", false},
        {"\x83\x97", false},
        {"\x88\x9F\x88\x9E", false},
        {"\x83\x7F", false}}},
      {SystemName("GB18030", "936"),
       "\xD6\xD0\xCE\xC4",
       {{"\xA1\xA3\xA1\xB0", true},
        {"\x81\x40\x81\x7E", true},
        {"\xB0\xB0\xB0\xB0", true},
        {"\xA1\xA1", true},
#ifndef _WIN32
        {"\x81\x30\x84\x32", true},
#endif
        {"\xD6 ", false},
        {"\xD6\r", false},
        {"\xD6\x7F", false},
        {"\xA1\x7F", false},
        {"\x81\x30 ", false}}},
      {SystemName("EUC-KR", "949"),
       "\xC7\xD1\xB1\xB9",
       {{"\xA1\xA4\xA2\xA6", true},
        {"\xA6\xA1", true},
        {"\xB0\xA1\xB0\xA1", true},
        {"\xA1\xA1", true},
        {"\xC6\xA1\xC6\xFE", true},
        {"\xC6\x53", false},
#ifdef _WIN32
        {"\xB0\x41\x81\x41", true},
        {"\xC6\x41\xC6\x52", true},
#else
        {"\xB0\x41", false},
        {"\xA6\x41", false},
#endif
        {"\xC7 ", false},
        {"\xC7\n", false},
        {"\xA1\x7F", false}}},
      {SystemName("BIG5", "950"),
       "\xA4\xA4\xA4\xE5",
       {{"\xA1\x43\xA3\x40", true},
        {"\xA5\x5C\xB3\x5C", true},
        {"\xA4\xA4\xA4\xA4", true},
        {"\xA1\x40", true},
        {"\xA4 ", false},
        {"\xA4\n", false},
        {"\xA4\x7F", false}}},
  };
  for (const CodePage& cp : code_pages) {
    SCOPED_TRACE(cp.name);
    const TextEncoding enc = TextEncoding::ForCharset(cp.name);
    ASSERT_NE(StepTablesOf(enc), nullptr);
    const std::string words = Repeat(cp.word, 16);
    std::vector<Piece> pieces = cp.pieces;
    pieces.push_back({cp.word, true});
    for (const auto& [piece, valid] : pieces) {
      for (std::size_t offset = 0; offset < 140; ++offset) {
        const std::string ascii_before(offset, 'a');
        const std::string words_before =
            Repeat(cp.word.substr(0, 2), static_cast<int>(offset / 2)) + (offset % 2 ? "a" : "");
        for (const std::string& before : {ascii_before, words_before}) {
          const std::string text = before + piece + " " + words + piece + "\r\n" + words;
          for (const std::vector<std::size_t>& cuts :
               {std::vector<std::size_t>{}, std::vector<std::size_t>{offset + 1},
                std::vector<std::size_t>{offset + piece.size()}}) {
            const std::optional<FeedOutcome> want = CompareOnText(text, enc, cuts);
            ASSERT_TRUE(want);
            EXPECT_EQ(want->status,
                      valid ? FeedResult::Status::kOk : FeedResult::Status::kInvalidText)
                << ::testing::PrintToString(text);
          }
        }
      }
    }
    for (std::size_t offset = 0; offset < 140; ++offset) {
      const std::string text = std::string(offset, 'a') + words + cp.word.substr(0, 1);
      for (const std::vector<std::size_t>& cuts :
           {std::vector<std::size_t>{}, std::vector<std::size_t>{text.size() - 1}}) {
        const std::optional<FeedOutcome> want = CompareOnText(text, enc, cuts);
        ASSERT_TRUE(want);
        EXPECT_EQ(want->status, FeedResult::Status::kInvalidText);  // a lead that ends the input
      }
    }
  }
}

// The second bytes that the leads after the common ones take in a code page laid out as
// Korean: the run [first, last], less the byte `hole` where it is not 0.
struct LaterSeconds {
  int first = 0xA1, last = 0xFE, hole = 0;
};

// A code page laid out as Korean is under 949: leads 81-C5 before 41-5A, 61-7A and 81-FE,
// and nearly as many, C6-FE, before A1-FE only (or `later`), so that the steps check those
// with the common ones where their second bytes make one run; the other bytes from 0x80
// refused.
TextEncoding KoreanLayoutCodePage(LaterSeconds later = {}) {
  std::array<CharClass, 256> single = AsciiTable();
  for (int b = 0x80; b < 0x100; ++b)
    single[b] = b >= 0x81 && b <= 0xFE ? CharClass::kIncomplete : CharClass::kInvalid;
  const auto pair = [later](unsigned char lead, unsigned char second) {
    const bool extended =
        (second >= 0x41 && second <= 0x5A) || (second >= 0x61 && second <= 0x7A) || second >= 0x81;
    const bool in_later = second >= later.first && second <= later.last && second != later.hole;
    const bool ok = second != 0xFF && (lead <= 0xC5 ? extended : in_later);
    return ok ? CharClass::kOrdinary : CharClass::kInvalid;
  };
  return TextEncoding::MultiByte("949 layout",
                                 std::make_shared<DoubleByteTables>(single, pair, nullptr), true);
}

// The step tables are made for a double-byte code page whose bytes below 0x80 are ASCII,
// and for nothing else; made once for each decoder, they are shared by the encodings that
// share it, and one made for a new decoder is its own.
TEST(FlattenKernels, StepTablesForDoubleByteCodePagesOnly) {
  std::array<CharClass, 256> not_ascii = AsciiTable();
  not_ascii['A'] = CharClass::kInvalid;
  for (int b = 0x81; b < 0x100; ++b) not_ascii[b] = CharClass::kIncomplete;
  const auto pair = [](unsigned char, unsigned char second) {
    return second >= 0x40 ? CharClass::kOrdinary : CharClass::kInvalid;
  };
  const struct {
    const char* name;
    std::optional<TextEncoding> encoding;
    bool tables;
  } cases[] = {
      {"UTF-8", TextEncoding::Utf8(), false},
      {"KOI8-R", LoadCodePage("KOI8-R", "20866"), false},
      {"SHIFT_JIS", LoadCodePage("SHIFT_JIS", "932"), true},
      {"949 layout", KoreanLayoutCodePage(), true},
      {"not ASCII below 0x80",
       TextEncoding::MultiByte("not ASCII",
                               std::make_shared<DoubleByteTables>(not_ascii, pair, nullptr), false),
       false},
  };
  for (const auto& c : cases) {
    if (!c.encoding) continue;  // a code page the system lacks
    EXPECT_EQ(StepTablesOf(*c.encoding) != nullptr, c.tables) << c.name;
  }
  const TextEncoding korean = KoreanLayoutCodePage();
  const TextEncoding copy = korean;
  EXPECT_EQ(StepTablesOf(korean), StepTablesOf(copy));
  const TextEncoding other = KoreanLayoutCodePage();
  EXPECT_NE(StepTablesOf(korean), StepTablesOf(other));
}

// Every lead byte before every second byte, on each of the system's double-byte code pages
// and on some laid out as Korean under 949 (the later syllables' second bytes in a run that
// starts or ends at 0x80, wider than half the bytes, below 0x80, or in two runs), in the first
// step's first register, at the end of it, across into the second one, at the end of the step and
// across into the next one: each pair is taken, or refused, where the scalar kernel does. The
// characters before it end in a byte that leads the punctuation elsewhere; on the pages where the
// steps check a class of many leads with the common ones, they are of that class.
TEST(FlattenKernels, MatchTheReferenceOnEveryPairOfTheSystemsDoubleByteCodePages) {
  struct CodePage {
    std::string name;
    TextEncoding encoding;
    std::string character;  // an ideograph or a syllable
    bool wide_first_class;  // whether the steps check the first class with the common set
  };
  const CodePage code_pages[] = {
      {"SHIFT_JIS", TextEncoding::ForCharset(SystemName("SHIFT_JIS", "932")), "\x93\x82", false},
      {"GB18030", TextEncoding::ForCharset(SystemName("GB18030", "936")), "\xD6\xA1", false},
      {"EUC-KR", TextEncoding::ForCharset(SystemName("EUC-KR", "949")), "\xC7\xA1",
       kWindows},  // 949 has one, the syllables after the common ones
      {"BIG5", TextEncoding::ForCharset(SystemName("BIG5", "950")), "\xA4\xA1", false},
      {"949 layout", KoreanLayoutCodePage(), "\xC7\xA1", true},
      {"949 layout, 80-FE after C6", KoreanLayoutCodePage({0x80, 0xFE}), "\xC7\x80", true},
      {"949 layout, 41-C0 after C6", KoreanLayoutCodePage({0x41, 0xC0}), "\xC7\x41", true},
      {"949 layout, 30-80 after C6", KoreanLayoutCodePage({0x30, 0x80}), "\xC7\x50", true},
      {"949 layout, 21-7E after C6", KoreanLayoutCodePage({0x21, 0x7E}), "\xC7\x21", true},
      {"949 layout, A1-FE but D0 after C6", KoreanLayoutCodePage({0xA1, 0xFE, 0xD0}), "\xC7\xA1",
       false}};
  for (const CodePage& cp : code_pages) {
    SCOPED_TRACE(cp.name);
    const TextEncoding& enc = cp.encoding;
    const std::shared_ptr<const DoubleByteStepTables> tables = StepTablesOf(enc);
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->wide_first_class, cp.wide_first_class);
    const std::string after = " " + Repeat(cp.character, 40);
    int taken = 0, refused = 0;
    for (int offset : {1, 30, 31, 62, 63}) {
      const std::string before = (offset % 2 ? "a" : "") + Repeat(cp.character, offset / 2);
      for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int second = 0x30; second < 0x100; ++second) {
          const std::string text =
              before + static_cast<char>(lead) + static_cast<char>(second) + after;
          const std::optional<FeedOutcome> want = CompareOnText(text, enc, {});
          ASSERT_TRUE(want);
          ++(want->status == FeedResult::Status::kOk ? taken : refused);
        }
      }
    }
    EXPECT_GT(taken, 5 * 2000);
    EXPECT_GT(refused, 5 * 2000);
  }
}

// The system's double-byte code pages, each with one of its common ideographs or syllables.
struct CodePageCharacter {
  const char* name;
  std::string character;
};
const CodePageCharacter kCodePageCharacters[] = {{SystemName("SHIFT_JIS", "932"), "\x93\xFA"},
                                                 {SystemName("GB18030", "936"), "\xD6\xD0"},
                                                 {SystemName("EUC-KR", "949"), "\xC7\xD1"},
                                                 {SystemName("BIG5", "950"), "\xA4\xA4"}};

// A space, a break or another byte below 0x21 anywhere in the first two steps of text that
// is otherwise all ideographs or syllables, where most steps hold no such byte: in either
// register of a step and at its ends, alone, doubled or between spaces, each is taken as
// the scalar kernel takes it.
TEST(FlattenKernels, MatchTheReferenceOnAControlByteAmongDoubleByteCharacters) {
  const char* const controls[] = {" ",  "  ", "\t",   "\n",   "\r\n", "\r",
                                  "\v", "\f", "\x1C", " \n ", "\x01"};
  for (const CodePageCharacter& cp : kCodePageCharacters) {
    SCOPED_TRACE(cp.name);
    const TextEncoding enc = TextEncoding::ForCharset(cp.name);
    ASSERT_NE(StepTablesOf(enc), nullptr);
    const std::string after = Repeat(cp.character, 70);
    int taken = 0;
    for (const char* control : controls) {
      for (int offset = 0; offset < 130; ++offset) {
        const std::string before = (offset % 2 ? "a" : "") + Repeat(cp.character, offset / 2);
        const std::string text = before + control + after;
        const std::optional<FeedOutcome> want = CompareOnText(text, enc, {});
        ASSERT_TRUE(want);
        if (want->status == FeedResult::Status::kOk) ++taken;
      }
    }
    EXPECT_EQ(taken, static_cast<int>(std::size(controls)) * 130);
  }
}

// The steps of each instruction set the processor has take a space, a TAB or a line break
// among ideographs or syllables as they take the characters, wherever it is in the step:
// they go through the first two steps, rather than leave the byte to the code that takes
// a character at a time.
TEST(FlattenKernels, DoubleByteStepsTakeASpaceOrBreakAmongCharacters) {
  std::vector<std::pair<std::string_view, StepFunction>> kernels;
  for (const KernelEntry* entry : KernelTable())
    if (entry->steps && RunsHere(*entry))
      kernels.emplace_back(entry->name,
                           (*entry->steps)[static_cast<std::size_t>(StepText::kDoubleByte)]);
  if (kernels.empty()) GTEST_SKIP() << "no steps for this processor";
  for (const auto& [name, character] : kCodePageCharacters) {
    SCOPED_TRACE(name);
    const TextEncoding enc = TextEncoding::ForCharset(name);
    const std::shared_ptr<const DoubleByteStepTables> tables = StepTablesOf(enc);
    HighByteTable table;
    table.double_byte = tables.get();
    ASSERT_NE(table.double_byte, nullptr);
    for (const char* control : {" ", "\t", "\n", "\r\n"}) {
      for (int offset = 0; offset < 64; ++offset) {
        const std::string text = (offset % 2 ? "a" : "") + Repeat(character, offset / 2) + control +
                                 Repeat(character, 100);
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        std::string out(text.size(), '\0');
        for (const auto& [kernel, steps] : kernels) {
          const StepStop stop =
              steps(p, p + text.size(), out.data(), out.data(), 0, LineState{}, table);
          EXPECT_GE(stop.p - p, 2 * kStepSize)
              << kernel << " at " << offset << ": " << ::testing::PrintToString(text);
        }
      }
    }
  }
}

// Every build for x86-64 with GCC or clang, the Windows one too, runs the AVX-512 kernel on
// a processor that has AVX-512 F, BW and VBMI2 besides what the AVX2 one needs, with the
// system saving the AVX-512 registers (the compiler's check asks the system too), the AVX2
// kernel where it has AVX2 and BMI1, and the SSSE3 one where it has SSSE3 and POPCNT only.
#if defined(__GNUC__) && defined(__x86_64__)
TEST(FlattenKernels, FastestIsTheWidestTheProcessorHas) {
  const bool ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  const bool avx2 = ssse3 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
  EXPECT_EQ(FastestKernel(), avx512  ? FlattenKernel::kAvx512
                             : avx2  ? FlattenKernel::kAvx2
                             : ssse3 ? FlattenKernel::kSsse3
                                     : FlattenKernel::kSse2);
}
#endif

// The table names each of the six kernels once, and a name gives its kernel back, spelt
// exactly so.
TEST(FlattenKernels, EachKernelHasOneName) {
  const struct {
    FlattenKernel kernel;
    const char* name;
  } cases[] = {
      {FlattenKernel::kScalar, "scalar"}, {FlattenKernel::kWords, "words"},
      {FlattenKernel::kSse2, "sse2"},     {FlattenKernel::kSsse3, "ssse3"},
      {FlattenKernel::kAvx2, "avx2"},     {FlattenKernel::kAvx512, "avx512"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KernelName(c.kernel), c.name);
    EXPECT_EQ(KernelNamed(c.name), c.kernel) << c.name;
  }
  for (const char* name : {"", "Scalar", "AVX2", "avx", "avx2 ", "sse4"})
    EXPECT_EQ(KernelNamed(name), std::nullopt) << name;
}

// The kernels that run here are listed fastest first, the fastest is the first of them,
// scalar and words run everywhere, and a Flattener asked for one that does not run here
// flattens as the fastest does.
TEST(FlattenKernels, KernelsHereFastestFirst) {
#if defined(__GNUC__) && defined(__x86_64__)
  const bool ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  const bool avx2 = ssse3 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
  const bool sse2 = true;
#else
  const bool ssse3 = KernelRunsHere(FlattenKernel::kSsse3);
  const bool avx2 = KernelRunsHere(FlattenKernel::kAvx2);
  const bool avx512 = KernelRunsHere(FlattenKernel::kAvx512);
  const bool sse2 = KernelRunsHere(FlattenKernel::kSse2);
#endif
  const struct {
    FlattenKernel kernel;
    bool runs;
  } fastest_first[] = {
      {FlattenKernel::kAvx512, avx512}, {FlattenKernel::kAvx2, avx2},
      {FlattenKernel::kSsse3, ssse3},   {FlattenKernel::kSse2, sse2},
      {FlattenKernel::kWords, true},    {FlattenKernel::kScalar, true},
  };
  std::vector<FlattenKernel> want;
  for (const auto& c : fastest_first) {
    EXPECT_EQ(KernelRunsHere(c.kernel), c.runs) << KernelName(c.kernel);
    if (c.runs) want.push_back(c.kernel);
  }
  EXPECT_EQ(KernelsHere(), want);
  EXPECT_EQ(FastestKernel(), want.front());

  const std::string text = "a {\n\tb:  c;  \n}\n" + std::string(200, 'x') + "  \r\n  y";
  const std::string fastest = FlattenText(text, TextEncoding::Utf8(), FastestKernel());
  for (const auto& c : fastest_first) {
    if (c.runs) continue;
    EXPECT_EQ(FlattenText(text, TextEncoding::Utf8(), c.kernel), fastest) << KernelName(c.kernel);
  }
}

// Where the processor has AVX-512, its kernel is among those the tests above hold to the
// reference, and its steps, called directly, take text with spaces and breaks whole, as the
// reference flattens it; elsewhere the test says that kernel is not tested.
TEST(FlattenKernels, Avx512StepsRunWhereTheProcessorHasThem) {
  if (kAvx512Kernel.needs & kCpuNotBuilt) GTEST_SKIP() << "this build has no AVX-512 kernel";
  if (!RunsHere(kAvx512Kernel))
    GTEST_SKIP() << "this processor or system lacks AVX-512 F, BW or VBMI2, or the saving of "
                    "its registers: the AVX-512 kernel is not tested here";
  const std::vector<FlattenKernel> kernels = AllKernels();
  EXPECT_NE(std::find(kernels.begin(), kernels.end(), FlattenKernel::kAvx512), kernels.end());
  // Every kind of byte the common steps tell apart, in each place of a step, the line
  // state carried from step to step.
  std::string text = "body {\r\n  color:  red;\tmargin: 0 }  \n\n";
  while (text.size() < 6 * kStepSize) text += text;
  text += "end";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::string out(text.size(), '\0');
  const StepFunction steps = (*kAvx512Kernel.steps)[static_cast<std::size_t>(StepText::kUtf8)];
  const StepStop stop =
      steps(p, p + text.size(), out.data(), out.data(), 0, LineState{}, HighByteTable{});
  EXPECT_GE(stop.p - p, static_cast<std::ptrdiff_t>(text.size()) - kStepSize);
  const std::string want = FlattenText(text, TextEncoding::Utf8(), FlattenKernel::kScalar);
  out.resize(static_cast<std::size_t>(stop.o - out.data()));
  EXPECT_EQ(want.substr(0, out.size()), out);
}

}  // namespace
}  // namespace qv
