// The program as a user runs it: status, standard error and the files on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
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

// Returns `text` with every line end the program writes to a file or a pipe made '\n';
// fails the test at a bare '\n' where that line end is CR LF.
std::string PlainLines(std::string text) {
  if (kErrorLineEnd == "\n") return text;
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, kErrorLineEnd.size(), kErrorLineEnd) == 0) {
      plain += '\n';
      at += kErrorLineEnd.size() - 1;
    } else {
      EXPECT_NE(text[at], '\n') << "a bare line feed at " << at;
      plain += text[at];
    }
  }
  return plain;
}

// A lone --help, -h (on Windows also /?) or --version prints to standard output, ends
// with status 0 and leaves the folder as it was.
TEST(Program, HelpAndVersionGoToStandardOutput) {
  const std::string usage = UsageText();
  const std::string version = "quorvast " QUORVAST_VERSION "\n";
  const struct {
    const char* arg;
    const std::string& out;
  } cases[] = {
      {"--help", usage},
      {"-h", usage},
#ifdef _WIN32
      {"/?", usage},
#endif
      {"--version", version},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ProgramRun run = RunProgram({c.arg}, dir.path());
    EXPECT_EQ(run.status, 0) << c.arg;
    EXPECT_EQ(PlainLines(run.out), c.out) << c.arg;
    EXPECT_EQ(run.err, "") << c.arg;
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.arg;
  }
}

// A file that stands under an option's name is converted, as one argument has always
// meant one file; an unknown option-like name is a missing file, and nothing is created.
TEST(Program, OptionNamesThatAreFiles) {
  TempDir dir;
  WriteFile(dir / "--help", "a {\n\tb: c;\n}\n");
  ProgramRun run = RunProgram({"--help"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(dir / "--help"), "a {b: c;}");
  EXPECT_EQ(ReadFile(dir / "--help.bak"), "a {\n\tb: c;\n}\n");

  for (const char* arg : {"-x", "--foo", "--HELP"}) {
    TempDir empty;
    run = RunProgram({arg}, empty.path());
    EXPECT_EQ(run.status, 1) << arg;
    EXPECT_EQ(run.out, "") << arg;
    EXPECT_EQ(run.err, "quorvast: не удалось преобразовать \"" + std::string(arg) +
                           "\": нет такого файла" + std::string(kErrorLineEnd));
    EXPECT_TRUE(fs::is_empty(empty.path())) << arg;
  }
}

}  // namespace
}  // namespace qv
