// The streaming kernel against the flattening rules written out plainly: on the fuzzer's
// seed files, fed in many ways, and at the line limit. The fuzzer goes on from here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "flatten/flatten.h"
#include "testing/flatten_comparison.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testkit::FlattenByTheRules;
using qv::testkit::FlattenOutcome;

// The plain rules themselves, on cases worked out by hand: a comparison is only as good
// as what it compares with.
TEST(FlattenRules, PlainRulesGiveTheWorkedResults) {
  using Kind = FlattenOutcome::Kind;
  const struct {
    const char* text;
    FlattenOutcome expected;
  } cases[] = {
      {"  color:\t\tred;\t", {Kind::kFlat, "color: red;", 0}},
      {"p {\n  margin: 0;\n}", {Kind::kFlat, "p {margin: 0;}", 0}},
      {"Hello\r\nworld\r", {Kind::kFlat, "Helloworld", 0}},
      {"a\rb\r\n\nc", {Kind::kFlat, "abc", 0}},
      {"\xC2\xA0"
       "a\xC2\xA0\xC2\xA0"
       "b\xC2\xA0",
       {Kind::kFlat,
        "a\xC2\xA0\xC2\xA0"
        "b",
        0}},
      {"\x0C"
       "a\x0B"
       "b \x0C",
       {Kind::kFlat,
        "a\x0B"
        "b",
        0}},
      {"\xEF\xBB\xBF", {Kind::kFlat, "\xEF\xBB\xBF", 0}},
      {"ok\n\xC0\xAF", {Kind::kInvalidText, "", 2}},
      {"\xED\xA0\x80", {Kind::kInvalidText, "", 1}},
      {"a\n\n\xF4\x90\x80\x80", {Kind::kInvalidText, "", 3}},
      {"a\xE2\x82", {Kind::kInvalidText, "", 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::testkit::Difference(c.expected, FlattenByTheRules(c.text)), "") << c.text;
  }
  EXPECT_EQ(FlattenByTheRules("x", kMaxLines - 1).kind, Kind::kFlat);
  EXPECT_EQ(FlattenByTheRules("x\n", kMaxLines).kind, Kind::kTooManyLines);
  EXPECT_EQ(FlattenByTheRules("\n", kMaxLines - 1).kind, Kind::kFlat);
}

// Every seed file, fed whole, a byte at a time and in random pieces, gives what the
// rules give, its refusals included.
TEST(FlattenRules, SeedFilesAgreeWithTheRules) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUORVAST_FLATTEN_SEEDS)) {
    ++seeds;
    EXPECT_EQ(qv::testkit::CompareWithTheRules(qv::testkit::ReadFile(entry.path())), "")
        << entry.path();
  }
  EXPECT_GE(seeds, 60) << "the seed files are missing from " << QUORVAST_FLATTEN_SEEDS;
}

// Files just under and just over the line limit, with every kind of line end.
TEST(FlattenRules, LineLimitAgreesWithTheRules) {
  for (const char* end : {"\n", "\r\n", "\r"}) {
    std::string text;
    for (std::uint64_t i = 0; i < kMaxLines; ++i) text += std::string(i % 2 ? " a" : "") + end;
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    EXPECT_EQ(qv::testkit::CompareWithTheRules(text), "");
    EXPECT_EQ(qv::testkit::CompareWithTheRules(text + "b"), "");
    EXPECT_EQ(qv::testkit::CompareWithTheRules(text + end), "");
  }
}

}  // namespace
}  // namespace qv
