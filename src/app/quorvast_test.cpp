// The program as a user runs it: status, standard error and the files on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testing::Exists;
using qv::testing::ProgramRun;
using qv::testing::ReadFile;
using qv::testing::RunProgram;
using qv::testing::TempDir;
using qv::testing::WriteFile;
namespace fs = std::filesystem;

TEST(Program, ConvertsTheOneFileNamedRelativeToTheWorkingFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "css");
  WriteFile(dir / "css" / "site.css", "body {\n\tcolor: red;\n}\n");
  ProgramRun run = RunProgram({"css/site.css"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "css" / "site.css"), "body {color: red;}");
  EXPECT_EQ(ReadFile(dir / "css" / "site.css.bak"), "body {\n\tcolor: red;\n}\n");
}

TEST(Program, MissingFileFailsWithARussianLine) {
  TempDir dir;
  ProgramRun run = RunProgram({"site.css"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quorvast: не удалось преобразовать \"site.css\": нет такого файла" +
                         std::string(kErrorLineEnd));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A name in Cyrillic, folder and file, with CR LF line ends; a missing one is named in
// the message in UTF-8.
TEST(Program, CyrillicNameAndCrLf) {
  TempDir dir;
  const fs::path folder = fs::path(u8"папка");
  fs::create_directory(dir.path() / folder);
  const fs::path name = folder / fs::path(u8"сайт.css");
  WriteFile(dir.path() / name, "a {\r\n\tb: c;  \r\n}\r\n");
  ProgramRun run = RunProgram({name}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir.path() / name), "a {b: c;}");
  EXPECT_EQ(ReadFile(dir.path() / folder / fs::path(u8"сайт.css.bak")),
            "a {\r\n\tb: c;  \r\n}\r\n");

  run = RunProgram({fs::path(u8"нет.css")}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quorvast: не удалось преобразовать \"нет.css\": нет такого файла" +
                         std::string(kErrorLineEnd));
}

}  // namespace
}  // namespace qv
