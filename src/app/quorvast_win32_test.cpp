// The program under the ANSI code page 1251, as Wine gives it under a Russian locale.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testing::ProgramRun;
using qv::testing::ReadFile;
using qv::testing::RunProgram;
using qv::testing::TempDir;
using qv::testing::WriteFile;

// Text is read and written in CP1251: 0xA0 (no-break space) is trimmed at a line's ends,
// 0x85 ("…") is kept, and 0x98, which Windows reads as U+0098, is no error.
TEST(Program, Cp1251AnsiCodePage) {
  if (::GetACP() != 1251) {
    if (std::getenv("CI")) FAIL() << "the ANSI code page is " << ::GetACP() << ", not 1251";
    GTEST_SKIP() << "the ANSI code page is " << ::GetACP()
                 << ", not 1251 (under Wine: LANG=ru_RU.UTF-8)";
  }
  TempDir dir;
  WriteFile(dir / "page.htm", "\xA0<p>\xCC\xE8\xF0\x85</p>\xA0\r\n\t\x98 \xA0\r\n");
  ProgramRun run = RunProgram({"page.htm"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "page.htm"), "<p>\xCC\xE8\xF0\x85</p>\x98");
  EXPECT_EQ(ReadFile(dir / "page.htm.bak"), "\xA0<p>\xCC\xE8\xF0\x85</p>\xA0\r\n\t\x98 \xA0\r\n");
}

}  // namespace
}  // namespace qv
