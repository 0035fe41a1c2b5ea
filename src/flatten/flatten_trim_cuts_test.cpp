// UTF-8 text read in a code page whose white space includes the last bytes of some UTF-8
// characters: trimming a line's end would cut such a character in two, so a line that is
// UTF-8 as a whole is refused there, by every kernel as by the plain rules, wherever the
// pieces are cut. Genuine text of the code page is never refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "encoding/text_encoding.h"
#include "encoding/utf8_lines.h"
#include "flatten/flatten.h"
#include "testing/flatten_comparison.h"
#include "testing/flatten_feed.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using Kind = qv::testkit::FlattenOutcome::Kind;

// A code page, a letter of its own that is not UTF-8, and UTF-8 characters whose last
// bytes it reads as white space (with what must follow them for the code page to read
// them so).
struct CodePage {
  const char* posix_name;
  const char* windows_name;
  std::string letter;
  std::vector<std::string> characters;
};

const CodePage kCodePages[] = {
    // "Р", a no-break space, "†" and a playing card, each ending in A0, its no-break space.
    {"CP1251", "CP1251", "\xFF", {"\xD0\xA0", "\xC2\xA0", "\xE2\x80\xA0", "\xF0\x9F\x82\xA0"}},
    // "К" and "‚", ending in 9A, its no-break space.
    {"KOI8-R", "CP20866", "\xD1", {"\xD0\x9A", "\xE2\x80\x9A"}},
    // "Р", and "х", which ends in 85, NEL there.
    {"ISO-8859-5", "CP28595", "\xEF", {"\xD0\xA0", "\xD1\x85"}},
    // "ą" ending in NEL, and "Ⅰ", ending in NEL and a no-break space.
    {"ISO-8859-1", "CP28591", "\xE9", {"\xC4\x85", "\xE2\x85\xA0"}},
    {"CP1252", "CP1252", "\xE9", {"\xD0\xA0", "\xC2\xA0"}},
    // Before "@", "Á" and "ぁ" end in 81 40, the ideographic space there.
    {"SHIFT_JIS", "932", "\x93\xFA", {"\xC3\x81@", "\xE3\x81\x81@"}},
    // "ぁࡡ": E3 81, 81 E0, then A1 A1, the ideographic space.
    {"GB18030", "936", "\xD6\xD0", {"\xE3\x81\x81\xE0\xA1\xA1"}},
    {"EUC-KR", "949", "\xC7\xD1", {"\xE4\xB8\xA1\xE0\xA1\xA1"}},
    // "ࡡ@": E0 A1, then A1 40, the ideographic space.
    {"BIG5", "950", "\xA4\xA4", {"\xE0\xA1\xA1@"}},
};

// Returns the code page's encoding, or nothing when the system lacks it.
std::optional<TextEncoding> Load(const CodePage& page) {
  return LoadCodePage(page.posix_name, page.windows_name);
}

// One place of the character on its line, and what the rules make of the text.
struct Place {
  const char* name;
  std::string text;
  bool refused;
  std::uint64_t line;  // the refused line
};

// Returns the places of `character`, with the code page's `letter` to make lines that are
// not UTF-8.
std::vector<Place> Places(const std::string& character, const std::string& letter) {
  const std::string longer(150, 'a');  // several steps of the wide kernels
  return {
      {"EndsTheText", "x" + character, true, 1},
      {"BeforeLf", "x" + character + "\ny", true, 1},
      {"BeforeSpacesAndCrLf", "ok\r\n\r\nx" + character + " \t \r\ny", true, 3},
      {"BeforeCrAfterALongLine", longer + " " + character + "\rz", true, 1},
      // Long lines after it, so that the wide kernels take the line's end in steps.
      {"BeforeLfAndALongLine", "x" + character + "\n" + longer, true, 1},
      {"BeforeFormFeedCrLfAndLongLines", "x" + character + "\f\r\n" + longer + "\v" + longer, true,
       1},
      {"AfterALongLineBeforeVtLf", longer + "\v" + character + "\v\n" + longer, true, 1},
      {"AloneOnItsLineAfterALetter", letter + "\r\n" + character, true, 2},
      {"AfterCrCrLf", letter + "\r\r\n" + longer + character + "\n", true, 3},
      {"InsideTheLine", "x" + character + "x\n" + character + "y", false, 0},
      {"OnALineNotUtf8", letter + character + "\n" + letter + " " + character, false, 0},
      {"OnALongLineNotUtf8", letter + longer + character + "\r\nz", false, 0},
      {"OnALongLineNotUtf8AtItsEnd", longer + character + letter + " \n", false, 0},
  };
}

// Every code page, character and place: the plain rules refuse where the table says, and
// every kernel gives what they give, fed whole and cut in two at every byte.
TEST(FlattenTrimCuts, EveryKernelRefusesLikeThePlainRules) {
  for (const CodePage& page : kCodePages) {
    SCOPED_TRACE(page.posix_name);
    const std::optional<TextEncoding> encoding = Load(page);
    if (!encoding) {
      ADD_FAILURE() << "the system lacks " << page.posix_name;
      continue;
    }
    for (const std::string& character : page.characters) {
      for (const Place& place : Places(character, page.letter)) {
        SCOPED_TRACE(place.name + (" " + ::testing::PrintToString(place.text)));
        const qv::testkit::FlattenOutcome rules =
            qv::testkit::FlattenByTheRules(place.text, *encoding);
        ASSERT_EQ(rules.kind, place.refused ? Kind::kCutsCharacter : Kind::kFlat);
        EXPECT_EQ(rules.line, place.line);
        for (FlattenKernel kernel : AllKernels()) {
          for (std::size_t cut = 0; cut <= place.text.size(); ++cut) {
            const std::vector<std::size_t> cuts =
                cut == 0 ? std::vector<std::size_t>{} : std::vector<std::size_t>{cut};
            const FeedOutcome fed = FeedCutAt(place.text, *encoding, kernel, cuts);
            ASSERT_EQ(qv::testkit::Difference(rules, qv::testkit::AsRulesOutcome(fed)), "")
                << KernelName(kernel) << ", cut at " << cut;
          }
        }
      }
    }
  }
}

// The web text of each code page, as tools/web_text.py makes it for the benchmarks: genuine
// text of the page, never refused, the same through every kernel and by the plain rules.
TEST(FlattenTrimCuts, WebTextOfEachCodePageConverts) {
  const std::filesystem::path texts = QUORVAST_WEB_TEXTS;
  if (texts.empty()) {
    if (std::getenv("CI")) FAIL() << "no web text was made: Python 3 is missing";
    GTEST_SKIP() << "no web text was made: Python 3 is missing (tools/install-deps.sh)";
  }
  const struct {
    const char* file;
    CodePage page;
    std::string white;  // the page's own no-break or ideographic space
  } cases[] = {
      {"russian-cp1251.txt", kCodePages[0], "\xA0"},
      {"formatted-cp1251.txt", kCodePages[0], "\xA0"},
      {"russian-koi8_r.txt", kCodePages[1], "\x9A"},
      {"russian-iso8859_5.txt", kCodePages[2], "\xA0"},
      {"japanese-shift_jis.txt", kCodePages[5], "\x81\x40"},
      {"chinese-gb18030.txt", kCodePages[6], "\xA1\xA1"},
      {"korean-euc_kr.txt", kCodePages[7], "\xA1\xA1"},
      {"taiwanese-big5.txt", kCodePages[8], "\xA1\x40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::optional<TextEncoding> encoding = Load(c.page);
    ASSERT_TRUE(encoding) << "the system lacks " << c.page.posix_name;
    const std::string text = qv::testkit::ReadFile(texts / c.file);
    ASSERT_GT(text.size(), 250'000u);
    // As written, and with the page's white space at the end of every line, where trimming
    // it may cut a UTF-8 character: each such line is checked, and none is UTF-8.
    std::string padded;
    for (char ch : text) padded += ch == '\r' ? c.white + ch : std::string(1, ch);
    for (const std::string& variant : {text, padded}) {
      const qv::testkit::FlattenOutcome rules = qv::testkit::FlattenByTheRules(variant, *encoding);
      EXPECT_EQ(rules.kind, Kind::kFlat) << "line " << rules.line;
      for (FlattenKernel kernel : AllKernels()) {
        try {
          EXPECT_EQ(FlattenText(variant, *encoding, kernel), rules.flat) << KernelName(kernel);
        } catch (const std::exception& e) {
          ADD_FAILURE() << KernelName(kernel) << ": " << e.what();
        }
      }
    }
  }
}

// The same characters in UTF-8 are whole white space or text: nothing is cut, nothing
// refused, and the checks are never asked.
TEST(FlattenTrimCuts, Utf8ItselfIsNeverRefused) {
  const TextEncoding utf8 = TextEncoding::Utf8();  // a Flattener keeps a reference to it
  for (const CodePage& page : kCodePages) {
    for (const std::string& character : page.characters) {
      const std::string text = "x" + character + " \r\n" + character + "\n";
      for (FlattenKernel kernel : AllKernels()) {
        Flattener f(utf8, kernel, [](std::uint64_t) -> bool {
          ADD_FAILURE() << "a UTF-8 line was checked";
          return true;
        });
        std::string out(text.size(), '\0');
        const FeedResult r = f.Feed(text.data(), text.size(), true, out.data());
        EXPECT_EQ(r.status, FeedResult::Status::kOk) << ::testing::PrintToString(text);
      }
    }
  }
}

// A flattener without a check refuses every line whose trimming may cut a character; one
// whose check says the line is not UTF-8 trims it as the code page says.
TEST(FlattenTrimCuts, TheCheckDecides) {
  const std::optional<TextEncoding> cp1251 = Load(kCodePages[0]);
  ASSERT_TRUE(cp1251);
  const std::string text = "ok\n\xC0\xD0\xA0\n";  // "АР" and a no-break space in CP1251
  for (FlattenKernel kernel : AllKernels()) {
    SCOPED_TRACE(KernelName(kernel));
    std::string out(text.size(), '\0');
    Flattener unchecked(*cp1251, kernel);
    EXPECT_EQ(unchecked.Feed(text.data(), text.size(), true, out.data()).status,
              FeedResult::Status::kCutsCharacter);
    EXPECT_EQ(unchecked.line(), 2u);
    std::vector<std::uint64_t> asked;
    Flattener checked(*cp1251, kernel, [&asked](std::uint64_t line) {
      asked.push_back(line);
      return false;
    });
    const FeedResult r = checked.Feed(text.data(), text.size(), true, out.data());
    EXPECT_EQ(r.status, FeedResult::Status::kOk);
    EXPECT_EQ(std::string(out.data(), r.produced), "ok\xC0\xD0");
    EXPECT_EQ(asked, std::vector<std::uint64_t>{2});
  }
}

// Lines are split as the flattener splits them, each judged whole, whatever the reads
// give at a time.
TEST(Utf8Lines, JudgesEachLineWhole) {
  const std::string text =
      "ok\r\n"              // 1
      "\xD0\xA0\r"          // 2: a lone CR
      "\r\n"                // 3: an empty line
      "\xE2\x82\n"          // 4: a character cut off by the break
      "a\xC0\xAF\r\n"       // 5: overlong
      "\xED\xA0\x80\n"      // 6: a surrogate
      "\xF4\x90\x80\x80\n"  // 7: past U+10FFFF
      "\xE0\x9F\xBF\n"      // 8: overlong
      "\xF0\x9F\x98\x80"    // 9: the last line, without a break
      "";
  const bool want[] = {true, true, true, false, false, false, false, false, true};
  for (std::size_t read_size : {std::size_t{1}, std::size_t{3}, text.size()}) {
    SCOPED_TRACE(read_size);
    std::size_t at = 0;
    Utf8Lines lines([&](char* buffer, std::size_t capacity) {
      const std::size_t n = std::min({capacity, read_size, text.size() - at});
      text.copy(buffer, n, at);
      at += n;
      return n;
    });
    for (std::uint64_t line = 1; line <= std::size(want); ++line)
      EXPECT_EQ(lines.IsUtf8(line), want[line - 1]) << "line " << line;
    // Asked again, the last line gives the same answer; lines skipped are skipped.
    EXPECT_TRUE(lines.IsUtf8(9));
    Utf8Lines skipping = Utf8LinesOf(text);
    EXPECT_FALSE(skipping.IsUtf8(5));
    EXPECT_TRUE(skipping.IsUtf8(9));
  }
}

}  // namespace
}  // namespace qv
