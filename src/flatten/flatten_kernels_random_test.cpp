// The fast kernels against the scalar one and the plain rules on random UTF-8 text: same
// output, and the same refusal at the same line, wherever the pieces are cut.
#include <gtest/gtest.h>

#include <string>

#include "encoding/text_encoding.h"
#include "testing/kernel_comparison.h"

namespace qv {
namespace {

using testkit::CompareKernels;
using testkit::kAsciiRun;
using testkit::Tally;
using testkit::TextGenerator;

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

}  // namespace
}  // namespace qv
