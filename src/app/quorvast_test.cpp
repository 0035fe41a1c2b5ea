// The program as a user runs it: status, standard error and the files on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "encoding/text_encoding.h"
#include "flatten/flatten.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "ui/console.h"

namespace qv {
namespace {

using qv::testkit::Exists;
using qv::testkit::ProgramRun;
using qv::testkit::ReadFile;
using qv::testkit::RunProgram;
using qv::testkit::TempDir;
using qv::testkit::WriteFile;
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
                         std::string(kPrintedLineEnd));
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
                         std::string(kPrintedLineEnd));
}

// Returns `text` with every line end the program writes to a file or a pipe made '\n';
// fails the test at a bare '\n' where that line end is CR LF.
std::string PlainLines(std::string text) {
  if (kPrintedLineEnd == "\n") return text;
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, kPrintedLineEnd.size(), kPrintedLineEnd) == 0) {
      plain += '\n';
      at += kPrintedLineEnd.size() - 1;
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

// Returns the names of the kernels that run here, fastest first, between commas.
std::string KernelsHereText() {
  std::string names;
  for (FlattenKernel kernel : KernelsHere())
    names += (names.empty() ? "" : ", ") + std::string(KernelName(kernel));
  return names;
}

// QUORVAST_KERNEL names the kernel the program flattens with: each one that runs here
// converts a file byte for byte as the plain rules do.
TEST(Program, EachKernelNamedInTheEnvironmentConvertsAlike) {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "  .rule-" + std::to_string(i) + " {\r\n\tcolor:  red; \t margin: 0 ;  \r\n}\n\n";
  const std::string want = FlattenText(text, TextEncoding::Utf8(), FlattenKernel::kScalar);
  for (FlattenKernel kernel : KernelsHere()) {
    const std::string name(KernelName(kernel));
    TempDir dir;
    WriteFile(dir / "site.css", text);
    const ProgramRun run = qv::testkit::RunProgramWithKernel(name, {"site.css"}, dir.path());
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(run.err, "") << name;
    EXPECT_EQ(ReadFile(dir / "site.css"), want) << name;
    EXPECT_EQ(ReadFile(dir / "site.css.bak"), text) << name;
  }
}

// A QUORVAST_KERNEL that names no kernel, or one this build or processor lacks, ends the
// program with status 1 and a Russian line naming the variable and the kernels that run
// here, before anything else: the file is left as it was, and no window opens.
TEST(Program, WrongKernelInTheEnvironmentEndsTouchingNothing) {
  const std::string here = KernelsHereText();
  const std::string unknown = "quorvast: QUORVAST_KERNEL: нет ядра ";
  const std::string lacking = "quorvast: QUORVAST_KERNEL: ядро ";
  struct Case {
    std::string value;
    std::string err;
  };
  std::vector<Case> cases = {
      {"avx9", unknown + "«avx9»; здесь работают: " + here},
      {"Scalar", unknown + "«Scalar»; здесь работают: " + here},
      {"sse2 ", unknown + "«sse2 »; здесь работают: " + here},
  };
  for (FlattenKernel kernel : {FlattenKernel::kAvx512, FlattenKernel::kAvx2, FlattenKernel::kSsse3})
    if (!KernelRunsHere(kernel)) {
      const std::string name(KernelName(kernel));
      cases.push_back({name, lacking + "«" + name +
                                 "» не работает на этом процессоре или в этой сборке; здесь "
                                 "работают: " +
                                 here});
    }
  std::vector<std::vector<fs::path>> modes = {{"site.css"}, {"--version"}};
#ifndef _WIN32
  modes.push_back({});  // window mode (the Windows one would stay open had the check failed)
#endif
  for (const Case& c : cases) {
    for (const std::vector<fs::path>& args : modes) {
      const std::string mode = args.empty() ? "window" : args[0].string();
      TempDir dir;
      WriteFile(dir / "site.css", "a {\n\tb: c;\n}\n");
      const ProgramRun run = qv::testkit::RunProgramWithKernel(c.value, args, dir.path());
      EXPECT_EQ(run.status, 1) << c.value << ", " << mode;
      EXPECT_EQ(run.err, c.err + std::string(kPrintedLineEnd)) << c.value << ", " << mode;
      EXPECT_EQ(run.out, "") << c.value << ", " << mode;
      EXPECT_EQ(ReadFile(dir / "site.css"), "a {\n\tb: c;\n}\n") << c.value << ", " << mode;
      EXPECT_FALSE(Exists(dir / "site.css.bak")) << c.value << ", " << mode;
    }
  }
}

// A file that stands under an option's name is converted, as one argument has always
// meant one file.
TEST(Program, OptionNamesThatAreFiles) {
  TempDir dir;
  WriteFile(dir / "--help", "a {\n\tb: c;\n}\n");
  ProgramRun run = RunProgram({"--help"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(dir / "--help"), "a {b: c;}");
  EXPECT_EQ(ReadFile(dir / "--help.bak"), "a {\n\tb: c;\n}\n");
}

// An unknown option-like name is a missing file: the message says so, a second line says
// where the usage is, and nothing is created. The hint follows only a name that begins
// with "-" and names nothing: not another failure on such a name, not one beside a backup.
TEST(Program, UnknownOptionIsAMissingFileWithAHintTowardsHelp) {
  const std::string hint = "quorvast: справку о запуске выводит quorvast --help";
  const std::string end(kPrintedLineEnd);
  const struct {
    const char* arg;
    const char* folder;  // a folder of that name made first, if any
    const char* backup;  // a backup of that name made first, if any
    std::string err;
  } cases[] = {
      {"-x", nullptr, nullptr,
       "quorvast: не удалось преобразовать \"-x\": нет такого файла" + end + hint + end},
      {"--verison", nullptr, nullptr,
       "quorvast: не удалось преобразовать \"--verison\": нет такого файла" + end + hint + end},
      {"--HELP", nullptr, nullptr,
       "quorvast: не удалось преобразовать \"--HELP\": нет такого файла" + end + hint + end},
      {"-", nullptr, nullptr,
       "quorvast: не удалось преобразовать \"-\": нет такого файла" + end + hint + end},
      {"-v", "-v", nullptr,
       "quorvast: не удалось преобразовать \"-v\": это папка, а не файл" + end},
      {"-s.css", nullptr, "-s.css.bak",
       "quorvast: не удалось преобразовать \"-s.css\": нет такого файла; рядом лежит его "
       "резервная копия \"-s.css.bak\"" +
           end},
      {"v-", nullptr, nullptr, "quorvast: не удалось преобразовать \"v-\": нет такого файла" + end},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.folder) fs::create_directory(dir / c.folder);
    if (c.backup) WriteFile(dir / c.backup, "before");
    const auto before = std::distance(fs::directory_iterator(dir.path()), {});
    ProgramRun run = RunProgram({c.arg}, dir.path());
    EXPECT_EQ(run.status, 1) << c.arg;
    EXPECT_EQ(run.out, "") << c.arg;
    EXPECT_EQ(run.err, c.err) << c.arg;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), before) << c.arg;
  }
}

// Returns whether two files hold the same bytes, reading them a little at a time (the
// test's own memory stays small: the programs it starts are measured elsewhere, and a
// child's peak memory counts what its parent held when it was started).
bool SameContent(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> p(1 << 16), q(1 << 16);
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
      return false;
    if (x.gcount() == 0) return true;
  }
}

// Two runs started together on one file, again and again: one converts it and the other
// either refuses at once, touching nothing, or (when it starts only after the first has
// finished) converts the converted file. The content before stands whole under the file's
// name or its backup each time, and status 0 always means the file holds the converted text.
TEST(Program, TwoRunsOnOneFileAtOnceLoseNothing) {
  TempDir sources;
  const fs::path text = sources / "text", flat = sources / "flat";
  {
    // 8 MiB in long lines (to stay under the line limit); lines flatten one by one and
    // join with nothing, so the flattened file is the lines' flattened forms in turn.
    std::ofstream text_out(text, std::ios::binary), flat_out(flat, std::ios::binary);
    for (int i = 0; fs::file_size(text) < 8 * 1024 * 1024; ++i) {
      std::string line;
      for (int j = 0; j < 30; ++j) line += "\t.rule-" + std::to_string(i) + " {  margin:  0;\t}  ";
      line += "\r\n";
      text_out << line << std::flush;
      flat_out << FlattenText(line, TextEncoding::Utf8());
    }
  }
  const std::string in_use =
      "quorvast: не удалось преобразовать \"t.css\": этот файл сейчас преобразует другой "
      "запуск программы; файл не изменён" +
      std::string(kPrintedLineEnd);
  // Between the other run's two renames, once it has let the file go.
  const std::string gone =
      "quorvast: не удалось преобразовать \"t.css\": нет такого файла; рядом лежит его "
      "резервная копия \"t.css.bak\"" +
      std::string(kPrintedLineEnd);
  int refused = 0, one_after_the_other = 0;
  TempDir dir;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    for (const char* name : {"t.css", "t.css.bak"}) fs::remove(dir / name);
    fs::copy_file(text, dir / "t.css");
    const std::vector<ProgramRun> runs = qv::testkit::RunProgramsAtOnce(2, {"t.css"}, dir.path());
    ASSERT_EQ(runs.size(), 2u);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"t.css", "t.css.bak"}));
    EXPECT_TRUE(SameContent(dir / "t.css", flat)) << "the file does not hold the converted text";
    const int succeeded = (runs[0].status == 0) + (runs[1].status == 0);
    ASSERT_GE(succeeded, 1) << runs[0].err << runs[1].err;
    if (succeeded == 2) {
      ++one_after_the_other;
      EXPECT_TRUE(SameContent(dir / "t.css.bak", flat));
      continue;
    }
    ++refused;
    EXPECT_TRUE(SameContent(dir / "t.css.bak", text)) << "the content before is lost";
    const ProgramRun& failed = runs[0].status == 0 ? runs[1] : runs[0];
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err == in_use || failed.err == gone) << failed.err;
  }
  std::cout << "refused: " << refused << ", one after the other: " << one_after_the_other
            << " of 30\n";
}

}  // namespace
}  // namespace qv
