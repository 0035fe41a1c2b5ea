// The temporary file is written on a thread of its own while the flattener goes on. With
// every write slowed down, so that one is under way whenever the conversion reaches its
// next step: the file's other calls wait for the writes, a failure on either side ends
// the conversion with its own reason and nothing left behind, and no write comes late.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_error.h"
#include "convert/flatten.h"
#include "convert/replace.h"
#include "testing/faulty_file_system.h"
#include "testing/replacement_state.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testing::FaultyFileSystem;
using qv::testing::Step;

// Returns `lines` lines of a style sheet, 100 bytes each: 80000 of them make several
// output buffers.
std::string StyleSheet(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    std::string line = "\t.rule-" + std::to_string(i) +
                       " {  margin:  0;  padding: 0 1px 2px 3px;\tcolor: red;  border: none; }";
    text += line + std::string(99 - line.size(), ' ') + "\n";
  }
  return text;
}

// Returns how many calls named `name` a conversion of `names` through `fs` made.
int CountOf(const FaultyFileSystem& fs, const std::string& name) {
  return static_cast<int>(std::count(fs.calls().begin(), fs.calls().end(), name));
}

struct Case {
  const char* name;
  std::string text;
  const char* failing_call;  // the call made to fail, or nullptr
  int ordinal;               // which of those calls: from 1, or from the end when negative
  std::optional<FailureReason> reason;  // the failure expected, or success
};

TEST(WritesBehind, WaitForTheFlattenerAndTheFileInTurn) {
  const Case cases[] = {
      // The long trailing run is written out, then cut back at its line's end.
      {"a cut back into bytes still being written", qv::testing::SeveralChunksText(), nullptr, 0,
       std::nullopt},
      {"invalid text after several buffers", StyleSheet(80000) + "\xFF\n" + StyleSheet(10), nullptr,
       0, FailureReason::kInvalidText},
      {"too many lines after several buffers", StyleSheet(99999), nullptr, 0,
       FailureReason::kTooManyLines},
      {"the last read fails", qv::testing::SeveralChunksText(), "read", -1,
       FailureReason::kReadSource},
      {"a write fails with more buffers to come", qv::testing::SeveralChunksText(), "write", 2,
       FailureReason::kWriteTemporary},
      {"the last write fails", qv::testing::SeveralChunksText(), "write", -1,
       FailureReason::kWriteTemporary},
  };
  const TextEncoding encoding = TextEncoding::Utf8();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv::testing::TempDir dir;
    const FileNames names{dir / "site.css", dir / "site.css.tmp", dir / "site.css.bak"};
    qv::testing::Contents contents{c.text, {}, std::nullopt};
    if (!c.reason || c.failing_call) contents.flat = FlattenText(c.text, encoding);
    int ordinal = c.ordinal;
    if (ordinal < 0) {
      qv::testing::LayOut(names, contents);
      FaultyFileSystem counting;
      FileNames run{names.FILE1, {}, {}};
      IzmenIma(run, {encoding, counting});
      ordinal += CountOf(counting, c.failing_call) + 1;
      std::filesystem::remove(names.FILE3);
    }

    qv::testing::LayOut(names, contents);
    FaultyFileSystem fs;
    fs.SlowWrites(std::chrono::milliseconds(20));
    if (c.failing_call) fs.FailCall(c.failing_call, ordinal);
    std::optional<ConversionError> failure;
    try {
      FileNames run{names.FILE1, {}, {}};
      IzmenIma(run, {encoding, fs});
    } catch (const ConversionError& e) {
      failure = e;
    }

    // A failed write is the last one made.
    const bool write_fails = c.failing_call && std::string(c.failing_call) == "write";
    EXPECT_GE(CountOf(fs, "write"), write_fails ? ordinal : 3) << "too few buffers to overlap";
    EXPECT_EQ(fs.misordered(), std::vector<std::string>{});
    if (!c.reason) {
      ASSERT_FALSE(failure) << failure->what();
      EXPECT_EQ(CountOf(fs, "truncate"), 1);
      qv::testing::ExpectConverted(names, contents);
      continue;
    }
    ASSERT_TRUE(failure) << "a failed conversion was reported as success";
    EXPECT_EQ(failure->reason(), *c.reason) << failure->what();
    EXPECT_EQ(failure->file(), names.FILE1);
    qv::testing::ExpectLeftAfter(Step::kConvert, names, contents, false);
  }
}

}  // namespace
}  // namespace qv
