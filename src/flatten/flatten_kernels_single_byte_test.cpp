// The fast kernels against the scalar one and the plain rules in single-byte code pages: the
// system's own, and a table that classes ASCII its own way.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "encoding/text_encoding.h"
#include "flatten/flatten.h"
#include "testing/kernel_comparison.h"

namespace qv {
namespace {

using testkit::CodePage;
using testkit::CompareKernels;
using testkit::kAsciiRun;
using testkit::Load;
using testkit::Tally;
using testkit::TextGenerator;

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

}  // namespace
}  // namespace qv
