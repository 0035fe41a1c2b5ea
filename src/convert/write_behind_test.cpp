// The writing thread with a flush step (as the Windows build runs it): the file gets the
// ranges in the order handed, is flushed beside the writes, and a failed flush is the
// writer's failure, reported by Stop when every write had already been waited for.
#include "convert/write_behind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/replacement_state.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

TEST(WriteBehind, FlushesBesideTheWritesAndReportsAFailedFlush) {
  for (const bool flush_fails : {false, true}) {
    SCOPED_TRACE(flush_fails ? "the flush fails" : "the flush succeeds");
    qv::testing::TempDir dir;
    qv::testing::FaultyFileSystem fs;
    // Each write takes long enough for the flushing thread to wake meanwhile.
    fs.SlowWrites(std::chrono::milliseconds(20));
    if (flush_fails) fs.FailCall("fsync", 1);
    std::unique_ptr<OutputFile> file;
    ASSERT_FALSE(fs.CreateExclusive(dir / "out", file));

    std::vector<std::string> ranges;
    std::string expected;
    for (char c = 'a'; c < 'a' + 8; ++c) {
      ranges.push_back(std::string(1 << 19, c));
      expected += ranges.back();
    }
    WriteBehind writer(*file, 1 << 20);  // a flush after every second range
    for (const std::string& range : ranges) writer.Hand(range.data(), range.size());
    const std::error_code waited = writer.Wait(writer.Handed());
    const std::error_code stopped = writer.Stop();
    ASSERT_FALSE(file->Close());

    const std::vector<std::string>& calls = fs.calls();
    EXPECT_GE(std::count(calls.begin(), calls.end(), "fsync"), 1) << "no flush beside the writes";
    EXPECT_EQ(fs.misordered(), std::vector<std::string>{});
    if (!flush_fails) {
      EXPECT_FALSE(waited);
      EXPECT_FALSE(stopped);
      EXPECT_TRUE(qv::testing::Holds(dir / "out", expected));
      continue;
    }
    EXPECT_EQ(stopped, std::errc::io_error) << "a failed flush went unreported";
    // Nothing is written after the failure is known.
    const auto flush = std::find(calls.begin(), calls.end(), "fsync");
    EXPECT_LE(std::count(flush, calls.end(), "write"), 1);
  }
}

}  // namespace
}  // namespace qv
