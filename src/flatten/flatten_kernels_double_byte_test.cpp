// The fast kernels against the scalar one and the plain rules in double-byte code pages: the
// system's own, laid out as Korean, and one whose second bytes include ASCII letters.
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encoding/text_encoding.h"
#include "flatten/flatten.h"
#include "flatten/flatten_kernels.h"
#include "flatten/flatten_step_tables.h"
#include "flatten/flatten_steps.h"
#include "testing/flatten_feed.h"
#include "testing/kernel_comparison.h"

namespace qv {
namespace {

using testkit::CompareKernels;
using testkit::CompareOnText;
using testkit::kAsciiRun;
using testkit::Repeat;
using testkit::Tally;
using testkit::TextGenerator;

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

}  // namespace
}  // namespace qv
