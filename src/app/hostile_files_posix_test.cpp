// Files made to trip the program up, through the real program: each is converted as the
// rules say or refused with a message that says why, and nothing is lost either way.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/replacement_state.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testkit::Exists;
using qv::testkit::Holds;
using qv::testkit::ProgramRun;
using qv::testkit::ReadFile;
using qv::testkit::TempDir;
using qv::testkit::WriteFile;
namespace fs = std::filesystem;

// Runs the program on `name` (relative to `dir`) in a UTF-8 locale.
ProgramRun Convert(const TempDir& dir, const std::string& name) {
  return qv::testkit::RunProgram(QUORVAST_EXE, {name}, dir.path(),
                                 {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"});
}

// Returns the names in `dir`, with the type of what stands there.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string() + " " +
                 std::to_string(static_cast<int>(entry.symlink_status().type())));
  return names;
}

// Returns `line` repeated `count` times, each followed by `end`.
std::string Lines(std::uint64_t count, const std::string& line, const std::string& end) {
  std::string text;
  for (std::uint64_t i = 0; i < count; ++i) text += line + end;
  return text;
}

struct Hostile {
  const char* what;
  std::string name;                           // the file's name in the folder
  std::function<void(const fs::path&)> make;  // makes what stands at the name
  std::string refusal;     // the reason after the file's name when refused; else empty
  std::string flat;        // the converted content, when not refused
  std::string shown = {};  // the name as the message shows it, when it differs from `name`
};

// Returns a maker of a regular file holding `content`.
std::function<void(const fs::path&)> Content(std::string content) {
  return [content](const fs::path& name) { WriteFile(name, content); };
}

// Returns whether the system has the locale ru_RU.CP1251.
bool HasCp1251Locale() {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "ru_RU.CP1251", nullptr);
  if (locale != nullptr) ::freelocale(locale);
  return locale != nullptr;
}

// What the hint adds where the system lacks that locale.
const char kNoCp1251Locale[] =
    " (такой локали в системе нет: её создаёт от root команда localedef -i ru_RU -f CP1251 "
    "ru_RU.CP1251)";

// Returns the hint a refusal under C.UTF-8 adds for text that reads as CP1251, the legacy
// encoding the program suggests there, for the file shown as `shown`.
std::string Cp1251Hint(const std::string& shown) {
  return "; похоже, файл в кодировке CP1251; чтобы программа прочла его, запустите её в локали "
         "этой кодировки: LC_ALL=ru_RU.CP1251 quorvast \"" +
         shown + "\"" + (HasCp1251Locale() ? "" : kNoCp1251Locale);
}

TEST(HostileFiles, EachIsConvertedOrRefusedAndNothingIsLost) {
  const std::string bom = "\xEF\xBB\xBF";
  const Hostile cases[] = {
      {"NUL bytes", "nul.js", Content(std::string("a\0 \0b\n\0\n", 8)), "",
       std::string("a\0 \0b\0", 6)},
      {"exactly the most lines", "max.css", Content(Lines(99998, " x", "\r\n")), "",
       std::string(99998, 'x')},
      {"one line too many", "over.css", Content(Lines(99999, "x", "\n")),
       "в файле больше 99998 строк; файл не изменён", ""},
      // Bytes that read as CP1251, which the message says, with how to read them so.
      {"overlong UTF-8", "overlong.css", Content("a\nb\n\xC0\xAF\n"),
       "строка 3 не читается в кодировке UTF-8 (недопустимая последовательность байтов); "
       "файл не изменён" +
           Cp1251Hint("overlong.css"),
       ""},
      {"a surrogate", "surrogate.css", Content("\xED\xA0\x80"),
       "строка 1 не читается в кодировке UTF-8 (недопустимая последовательность байтов); "
       "файл не изменён" +
           Cp1251Hint("surrogate.css"),
       ""},
      {"UTF-8 cut off at the end", "cut.css", Content("ok\r\n\xE2\x82"),
       "строка 2 не читается в кодировке UTF-8 (недопустимая последовательность байтов); "
       "файл не изменён" +
           Cp1251Hint("cut.css"),
       ""},
      {"a byte-order mark alone", "bom.css", Content(bom), "", bom},
      {"a folder", "styles", [](const fs::path& name) { fs::create_directory(name); },
       "это папка, а не файл", ""},
      {"a FIFO, which must not hang the program", "pipe",
       [](const fs::path& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); },
       "это не обычный файл (канал, устройство или сокет)", ""},
      {"a link to nothing", "dangling.css",
       [](const fs::path& name) { fs::create_symlink("nowhere.css", name); }, "нет такого файла",
       ""},
      {"a link to a folder", "folder-link",
       [](const fs::path& name) {
         fs::create_directory(name.parent_path() / "real-folder");
         fs::create_symlink("real-folder", name);
       },
       "это папка, а не файл", ""},
      {"a newline in the name", "two\nlines.css", Content(" a {\n\tb: c;\n}\n"), "", "a {b: c;}"},
      // The message stays one line and no name can colour, move or clear the terminal.
      {"a newline in the name of a refused file", "bad\nname.css", Content("\xC0\n"),
       "строка 1 не читается в кодировке UTF-8 (недопустимая последовательность байтов); "
       "файл не изменён" +
           Cp1251Hint("bad\\nname.css"),
       "", "bad\\nname.css"},
      // 0x98 reads in none of the encodings the program suggests (no CP1251 character on
      // glibc): the message is the refusal alone.
      {"terminal escapes in the name of a refused file",
       "a\x1b[31mRED\x1b[0m\r\tb\x7f\x9b"
       "2J.css",
       Content("\x98\n"),
       "строка 1 не читается в кодировке UTF-8 (недопустимая последовательность байтов); "
       "файл не изменён",
       "",
       "a\\e[31mRED\\e[0m\\r\\tb\\x7F\xEF\xBF\xBD"
       "2J.css"},
      {"C1 control in a UTF-8 name",
       "c1\xC2\x9B"
       "2J.css",
       Content("\x98\n"),
       "строка 1 не читается в кодировке UTF-8 (недопустимая последовательность байтов); "
       "файл не изменён",
       "", "c1\\u009B2J.css"},
      // Ordinary names, however unusual, are shown as they are.
      {"Cyrillic, spaces, quotes and a backslash", "мой \"сайт\" 'new' \\ «х».css",
       Content("\x98\n"),
       "строка 1 не читается в кодировке UTF-8 (недопустимая последовательность байтов); "
       "файл не изменён",
       "", ""},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const FileNames names{dir / c.name, dir / (c.name + ".tmp"), dir / (c.name + ".bak")};
    c.make(names.FILE1);
    const std::set<std::string> before = Listing(dir.path());
    const std::optional<std::string> text = fs::is_regular_file(fs::symlink_status(names.FILE1))
                                                ? ReadFile(names.FILE1)
                                                : std::optional<std::string>();

    const ProgramRun run = Convert(dir, c.name);
    if (c.refusal.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      qv::testkit::ExpectConverted(names, {*text, c.flat, {}});
    } else {
      EXPECT_EQ(run.status, 1);
      const std::string shown = c.shown.empty() ? c.name : c.shown;
      EXPECT_EQ(run.err,
                "quorvast: не удалось преобразовать \"" + shown + "\": " + c.refusal + "\n");
      EXPECT_EQ(Listing(dir.path()), before) << "a refused file left something behind";
      if (text) {
        EXPECT_TRUE(Holds(names.FILE1, *text));
      }
    }
  }
}

// A link is itself moved to the backup name and a regular file takes its place; what it
// points to is never written, so the content is still there, through the backup too.
TEST(HostileFiles, LinkBecomesTheBackupAndItsTargetIsUntouched) {
  TempDir dir;
  const std::string text = "p {\n\tmargin:  0;\n}\n";
  WriteFile(dir / "real.css", text);
  fs::create_symlink("real.css", dir / "site.css");
  const ProgramRun run = Convert(dir, "site.css");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "site.css")));
  EXPECT_EQ(ReadFile(dir / "site.css"), "p {margin: 0;}");
  ASSERT_TRUE(fs::is_symlink(dir / "site.css.bak"));
  EXPECT_EQ(fs::read_symlink(dir / "site.css.bak"), "real.css");
  EXPECT_EQ(ReadFile(dir / "real.css"), text);
  EXPECT_EQ(ReadFile(dir / "site.css.bak"), text);
  EXPECT_FALSE(Exists(dir / "site.css.tmp"));
}

// A single line of 200 MiB streams through in bounded memory. The bound is on memory,
// the program's largest resident size, never on time.
TEST(HostileFiles, HugeSingleLineStreamsInBoundedMemory) {
  constexpr std::uint64_t kPieces = 200 * 1024 * 1024 / 8;
  const std::string piece = "wor\t \t  ";  // flattens to "wor "
  TempDir dir;
  {
    std::ofstream out(dir / "huge.js", std::ios::binary);
    const std::string block = Lines(1 << 17, piece, "");
    for (std::uint64_t i = 0; i < kPieces / (1 << 17); ++i) out << block;
    ASSERT_TRUE(out.good());
  }
  const ProgramRun run = Convert(dir, "huge.js");
  EXPECT_EQ(run.status, 0) << run.err;
  // A few MiB of buffers and the program itself; a sanitized build adds its own tables.
  EXPECT_LT(run.max_rss_kib, 64 * 1024) << "memory grew with the line";

  std::ifstream in(dir / "huge.js", std::ios::binary);
  std::vector<char> block(1 << 20);
  std::uint64_t size = 0;
  bool pattern_kept = true;
  while (in.read(block.data(), block.size()), in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i, ++size)
      pattern_kept = pattern_kept && block[i] == "wor "[size % 4];
  }
  EXPECT_EQ(size, kPieces * 4 - 1) << "the last trailing space goes";
  EXPECT_TRUE(pattern_kept);
  EXPECT_EQ(fs::file_size(dir / "huge.js.bak"), kPieces * piece.size());
  EXPECT_FALSE(Exists(dir / "huge.js.tmp"));
}

}  // namespace
}  // namespace qv
