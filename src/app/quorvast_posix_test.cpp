// The program under POSIX locales, its memory, what the file carries besides its text, and
// window mode where no window can open.
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "encoding/iconv_text_posix.h"
#include "flatten/flatten.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testkit::Exists;
using qv::testkit::ProgramRun;
using qv::testkit::ReadFile;
using qv::testkit::RunProgram;
using qv::testkit::TempDir;
using qv::testkit::WriteFile;

// Without a single file name the program goes to window mode and converts nothing.
TEST(Program, OtherArgumentCountsTouchNoFile) {
  TempDir dir;
  WriteFile(dir / "a.css", " a ");
  WriteFile(dir / "b.css", " b ");
  for (const auto& args :
       {std::vector<std::filesystem::path>{"a.css", "b.css"},
        std::vector<std::filesystem::path>{""}, std::vector<std::filesystem::path>{}}) {
    ProgramRun run = RunProgram(args, dir.path());
#ifdef QUORVAST_QT_WINDOW
    // No display: the window cannot open, and the program says so.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quorvast: не удалось открыть окно: дисплей не задан (переменная DISPLAY "
              "пуста); без окна программа преобразует один файл: quorvast ФАЙЛ\n");
#else
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(run.err.empty());
#endif
    EXPECT_EQ(ReadFile(dir / "a.css"), " a ");
    EXPECT_FALSE(Exists(dir / "a.css.bak"));
    EXPECT_FALSE(Exists(dir / "b.css.bak"));
  }
}

// Under a CP1251 locale the file is read in CP1251 and the message is written in it.
TEST(Program, Cp1251LocaleForTextAndMessages) {
  if (!std::setlocale(LC_ALL, "ru_RU.CP1251")) {
    if (std::getenv("CI")) FAIL() << "locale ru_RU.CP1251 is missing";
    GTEST_SKIP() << "locale ru_RU.CP1251 is missing (localedef makes it)";
  }
  std::setlocale(LC_ALL, "C");
  TempDir dir;
  WriteFile(dir / "page.htm", "\xA0<p>\xCC\xE8\xF0\x85</p>\xA0\r\n");
  ProgramRun run = RunProgram({"page.htm"}, dir.path(), "ru_RU.CP1251");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "page.htm"), "<p>\xCC\xE8\xF0\x85</p>");

  WriteFile(dir / "bad.htm", "ok\r\n\x98\r\n");
  run = RunProgram({"bad.htm"}, dir.path(), "ru_RU.CP1251");
  EXPECT_EQ(run.status, 1);
  // "строка 2" in CP1251.
  EXPECT_NE(run.err.find("\xF1\xF2\xF0\xEE\xEA\xE0 2"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("CP1251"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "bad.htm"), "ok\r\n\x98\r\n");
}

// Returns whether the system has the locale `name`.
bool SystemHasLocale(const char* name) {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, name, nullptr);
  if (locale != nullptr) ::freelocale(locale);
  return locale != nullptr;
}

// Returns whether the system has the locale `name`; fails in CI when it does not.
bool HaveLocale(const char* name) {
  const bool have = SystemHasLocale(name);
  if (!have && std::getenv("CI")) ADD_FAILURE() << "locale " << name << " is missing";
  return have;
}

// Returns `count` copies of `piece`.
std::string Repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Text that does not decode is refused as before, and the message says what the bytes look
// like where they show it: text of another encoding, with the locale to read it in, or no
// text at all. Bytes that read as nothing the program suggests get the refusal alone.
TEST(Program, RefusedTextSaysWhatItLooksLike) {
  const std::string cp1251 = "p { content: \"\xCF\xF0\xE8\xE2\xE5\xF2\"; }\n";  // "Привет"
  const std::string utf8 = "<h1>\xD0\x98\xD0\xBC\xD1\x8F</h1>\n";  // "Имя": И is D0 98
  const std::string sjis = "<p>\x93\xFA\x96\x7B\x8C\xEA</p>\n";    // "日本語"
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\xFF", 17);  // and no byte of SHIFT_JIS
  const std::string cp1251_hint =
      "похоже, файл в кодировке CP1251; чтобы программа прочла его, запустите её в локали этой "
      "кодировки: LC_ALL=ru_RU.CP1251 quorvast \"f.htm\"";
  const std::string utf8_hint =
      "похоже, файл в кодировке UTF-8; чтобы программа прочла его, запустите её в локали UTF-8: "
      "LC_ALL=ru_RU.UTF-8 quorvast \"f.htm\"";
  const std::string not_text = "похоже, это не текстовый файл";
  const struct Case {
    const char* locale;
    const char* charset;  // the locale's, as iconv names it
    std::string text;
    int line;  // where decoding fails
    std::string hint;
  } cases[] = {
      {"ru_RU.UTF-8", "UTF-8", cp1251, 1, cp1251_hint},
      {"C.UTF-8", "UTF-8", "ok\n" + cp1251, 2, cp1251_hint},
      {"ja_JP.UTF-8", "UTF-8", sjis, 1,
       "похоже, файл в кодировке SHIFT_JIS; чтобы программа прочла его, запустите её в локали "
       "этой кодировки: LC_ALL=ja_JP.SJIS quorvast \"f.htm\""},
      {"ru_RU.CP1251", "CP1251", utf8, 1, utf8_hint},
      // Read 64 KiB at a time, the piece that fails begins, or ends, inside a character.
      {"ru_RU.CP1251", "CP1251", "a" + Repeated("\xD0\xAF", 40000) + utf8, 1, utf8_hint},
      {"ru_RU.CP1251", "CP1251", "a" + utf8 + Repeated("\xD0\xAF", 40000), 1, utf8_hint},
      {"ja_JP.SJIS", "SHIFT_JIS", "\xD0\x98\xD0\xBC\xD1\x8F\n", 1,
       "похоже, файл в кодировке UTF-8; чтобы программа прочла его, запустите её в локали "
       "UTF-8: LC_ALL=ja_JP.UTF-8 quorvast \"f.htm\""},
      // Belarusian's CP1251 locale, which tools/install-deps.sh does not make: the message
      // says how to make it.
      {"be_BY.UTF-8", "UTF-8", cp1251, 1,
       "похоже, файл в кодировке CP1251; чтобы программа прочла его, запустите её в локали этой "
       "кодировки: LC_ALL=be_BY.CP1251 quorvast \"f.htm\"" +
           std::string(SystemHasLocale("be_BY.CP1251")
                           ? ""
                           : " (такой локали в системе нет: её создаёт от root команда "
                             "localedef -i be_BY -f CP1251 be_BY.CP1251)")},
      {"C.UTF-8", "UTF-8", png, 1, not_text},
      {"ja_JP.SJIS", "SHIFT_JIS", png, 4, not_text},
      // Neither UTF-8 nor CP1251 (glibc gives 0x98 no character there).
      {"ru_RU.UTF-8", "UTF-8", "a\x98z\n", 1, ""},
      {"ru_RU.CP1251", "CP1251", "a\x98z\n", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ", line " + std::to_string(c.line));
    if (!HaveLocale(c.locale) || !HaveLocale("ru_RU.CP1251")) continue;
    TempDir dir;
    WriteFile(dir / "f.htm", c.text);
    const ProgramRun run = RunProgram({"f.htm"}, dir.path(), c.locale);
    EXPECT_EQ(run.status, 1);
    const std::string charset = c.charset;
    EXPECT_EQ(ConvertCharset(run.err, charset, "UTF-8", "\xEF\xBF\xBD"),
              "quorvast: не удалось преобразовать \"f.htm\": строка " + std::to_string(c.line) +
                  " не читается в кодировке " + charset +
                  " (недопустимая последовательность байтов); файл не изменён" +
                  (c.hint.empty() ? "" : "; " + c.hint) + "\n");
    EXPECT_EQ(ReadFile(dir / "f.htm"), c.text);
    EXPECT_FALSE(Exists(dir / "f.htm.tmp"));
    EXPECT_FALSE(Exists(dir / "f.htm.bak"));
  }
}

// Files that are not in the locale's encoding and that converting would mangle: UTF-8
// whose trimming at a line's end would cut a character, and UTF-16. Each is refused with
// one line naming the file, the line where there is one and the encoding, and every file
// stays as it was, the backup from an earlier run too; UTF-8 that nothing cuts, and the
// code page's own text, convert as ever.
TEST(Program, RefusesTextThatConvertingWouldMangle) {
  const struct {
    const char* locale;
    const char* charset;  // the locale's, as the messages name it
    std::string text;
    std::string flat;     // the result, or empty where refused
    const char* message;  // the reason, in UTF-8, where refused
  } cases[] = {
      // "<h1>ТОВАР": "Р" is D0 A0, and A0 a no-break space in CP1251.
      {"ru_RU.CP1251", "CP1251", "<p>\r\n<h1>\xD0\xA2\xD0\x9E\xD0\x92\xD0\x90\xD0\xA0\r\n</p>", "",
       "строка 2: похоже, файл записан в UTF-8, а не в кодировке системы CP1251, и "
       "преобразование разрезало бы символ в конце этой строки; файл не изменён"},
      // A UTF-8 no-break space before spaces at the end of the text.
      {"ru_RU.CP1251", "CP1251", "a\xC2\xA0  ", "", "строка 1: "},
      // "К" is D0 9A, and 9A a no-break space in KOI8-R.
      {"ru_RU.KOI8-R", "KOI8-R", "\xD0\xA1\xD0\xA2\xD0\x9E\xD0\x9A\n", "", "строка 1: "},
      {"ru_RU.ISO-8859-5", "ISO-8859-5", "\xD1\x85\n\xD0\xA0\n", "", "строка 1: "},
      // UTF-8 whose lines end in characters of their own: nothing is cut.
      {"ru_RU.CP1251", "CP1251", "<p>\xD1\x82\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x80</p> \r\n",
       "<p>\xD1\x82\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x80</p>", nullptr},
      {"ru_RU.UTF-8", "UTF-8", "<h1>\xD0\xA0\xC2\xA0\r\n", "<h1>\xD0\xA0", nullptr},
      // The code page's own text: "КОТ" and a no-break space in KOI8-R, "Р" and one in CP1251.
      {"ru_RU.KOI8-R", "KOI8-R", "\xEB\xEF\xF4\x9A\n", "\xEB\xEF\xF4", nullptr},
      {"ru_RU.CP1251", "CP1251", "\xC0\xD0\xA0\r\n", "\xC0\xD0", nullptr},
      // UTF-16 with its byte-order mark, little- and big-endian, under every encoding.
      {"ru_RU.CP1251", "CP1251", std::string("\xFF\xFEp\0{\0\r\0\n\0", 10), "",
       "файл записан в UTF-16 (начинается с метки порядка байтов), а программа читает текст "
       "в кодировке системы CP1251; файл не изменён"},
      {"ru_RU.KOI8-R", "KOI8-R", std::string("\xFE\xFF\0p\0{\0\r\0\n", 10), "", "UTF-16"},
      {"C.UTF-8", "UTF-8", std::string("\xFF\xFE\x1F\x04", 4), "", "UTF-16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + ::testing::PrintToString(c.text));
    if (!HaveLocale(c.locale)) continue;
    TempDir dir;
    WriteFile(dir / "site.htm", c.text);
    WriteFile(dir / "site.htm.bak", "earlier");
    const ProgramRun run = RunProgram({"site.htm"}, dir.path(), c.locale);
    if (c.message) {
      EXPECT_EQ(run.status, 1);
      const std::string err = ConvertCharset(run.err, c.charset, "UTF-8", "?");
      EXPECT_EQ(err.rfind("quorvast: не удалось преобразовать \"site.htm\": ", 0), 0u) << err;
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      EXPECT_NE(err.find(c.charset), std::string::npos) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(ReadFile(dir / "site.htm"), c.text);
      EXPECT_EQ(ReadFile(dir / "site.htm.bak"), "earlier");
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(ReadFile(dir / "site.htm"), c.flat);
      EXPECT_EQ(ReadFile(dir / "site.htm.bak"), c.text);
    }
    EXPECT_FALSE(Exists(dir / "site.htm.tmp"));
  }
}

// The Russian web text of each code page, as tools/web_text.py makes it, with the page's
// no-break space at the end of every line: genuine text of the code page, converted under
// its locale as the rules say, never refused for looking like UTF-8.
TEST(Program, RussianWebTextOfEachCodePageConverts) {
  const std::filesystem::path texts = QUORVAST_WEB_TEXTS;
  if (texts.empty()) {
    if (std::getenv("CI")) FAIL() << "no web text was made: Python 3 is missing";
    GTEST_SKIP() << "no web text was made: Python 3 is missing (tools/install-deps.sh)";
  }
  const struct {
    const char* file;
    const char* locale;
    const char* charset;
    char no_break_space;
  } cases[] = {
      {"russian-cp1251.txt", "ru_RU.CP1251", "CP1251", '\xA0'},
      {"formatted-cp1251.txt", "ru_RU.CP1251", "CP1251", '\xA0'},
      {"russian-koi8_r.txt", "ru_RU.KOI8-R", "KOI8-R", '\x9A'},
      {"russian-iso8859_5.txt", "ru_RU.ISO-8859-5", "ISO-8859-5", '\xA0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (!HaveLocale(c.locale)) continue;
    std::string text;
    for (char ch : ReadFile(texts / c.file)) {
      if (ch == '\r') text += c.no_break_space;
      text += ch;
    }
    TempDir dir;
    WriteFile(dir / "site.css", text);
    const ProgramRun run = RunProgram({"site.css"}, dir.path(), c.locale);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadFile(dir / "site.css") ==
                FlattenText(text, TextEncoding::ForCharset(c.charset)));
    EXPECT_TRUE(ReadFile(dir / "site.css.bak") == text);
  }
}

// Runs a tool of the attr and acl packages; returns its status and, in `out`, what it
// printed.
int RunTool(const std::string& tool, const std::vector<std::string>& args,
            const std::filesystem::path& dir, std::string* out = nullptr) {
  const std::filesystem::path printed = dir.parent_path() / (dir.filename().string() + ".out");
  std::vector<std::string> shell_args = {"-c", "exec \"$0\" \"$@\" > \"" + printed.string() + "\"",
                                         "/usr/bin/" + tool};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  const ProgramRun run = RunProgram("/bin/sh", shell_args, dir, {"LC_ALL=C", "PATH=/usr/bin:/bin"});
  if (out) *out = ReadFile(printed);
  std::filesystem::remove(printed);
  return run.status;
}

// A file with a user attribute and an access list, set as a user sets them, keeps both
// through a conversion: the new file carries what the old one, now the backup, carries.
TEST(Program, KeepsExtendedAttributesAndAccessList) {
  for (const char* tool : {"setfattr", "getfattr", "setfacl", "getfacl"}) {
    if (::access(("/usr/bin/" + std::string(tool)).c_str(), X_OK) != 0) {
      if (std::getenv("CI")) FAIL() << tool << " is missing (tools/install-deps.sh)";
      GTEST_SKIP() << tool << " is missing (packages attr and acl)";
    }
  }
  TempDir dir;
  WriteFile(dir / "site.css", "a {\n\tb: c;\n}\n");
  if (RunTool("setfattr",
              {"-n", "user.xdg.origin.url", "-v", "https://example.org/a b", "site.css"},
              dir.path()) != 0 ||
      RunTool("setfacl", {"-m", "u:nobody:rw,g:nogroup:r", "site.css"}, dir.path()) != 0) {
    // Nothing to keep there: run with TMPDIR on a file system that has them (ext4, xfs).
    GTEST_SKIP() << "the temporary folder's file system has no user attributes or ACLs";
  }
  std::string attributes_before, acl_before;
  ASSERT_EQ(RunTool("getfattr", {"-d", "site.css"}, dir.path(), &attributes_before), 0);
  ASSERT_EQ(RunTool("getfacl", {"-c", "site.css"}, dir.path(), &acl_before), 0);
  ASSERT_NE(attributes_before.find("user.xdg.origin.url=\"https://example.org/a b\""),
            std::string::npos)
      << attributes_before;
  ASSERT_NE(acl_before.find("user:nobody:rw-"), std::string::npos) << acl_before;

  const ProgramRun run = RunProgram({"site.css"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "site.css"), "a {b: c;}");
  for (const char* name : {"site.css", "site.css.bak"}) {
    SCOPED_TRACE(name);
    std::string attributes, acl;
    ASSERT_EQ(RunTool("getfattr", {"-d", name}, dir.path(), &attributes), 0);
    ASSERT_EQ(RunTool("getfacl", {"-c", name}, dir.path(), &acl), 0);
    EXPECT_EQ(attributes.substr(attributes.find('\n')),
              attributes_before.substr(attributes_before.find('\n')));
    EXPECT_EQ(acl, acl_before);
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Command-line mode starts without the window toolkit: a small file converts in a few MiB.
// (AddressSanitizer's shadow memory alone is larger, so that build does not check.)
TEST(Program, CommandLineModeStaysSmall) {
  TempDir dir;
  WriteFile(dir / "site.css", "body {\n\tcolor: red;\n}\n");
  ProgramRun run = RunProgram({"site.css"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_GT(run.max_rss_kib, 0);
  EXPECT_LT(run.max_rss_kib, 8 * 1024);
}
#endif

#ifdef QUORVAST_QT_WINDOW
// The program finds its window module from its own folder, followed through links: in
// the installed layout (bin/ and <libdir>/quorvast/) wherever the tree stands, or beside it
// as in the build folder. Without a display a module that loaded says so; a missing one
// is named in the message, in the installed place. Command-line mode never needs it.
TEST(Program, WindowModuleFoundFromTheProgramsFolder) {
  namespace fs = std::filesystem;
  const fs::path module_name = fs::path(QUORVAST_WINDOW_MODULE_FILE).filename();
  const std::string no_display =
      "quorvast: не удалось открыть окно: дисплей не задан (переменная DISPLAY пуста); без "
      "окна программа преобразует один файл: quorvast ФАЙЛ\n";
  const struct Case {
    const char* what;
    fs::path program;  // under the tree
    fs::path module;   // under the tree; empty for none
    fs::path link;     // a link to the program, run instead of it; empty for none
  } cases[] = {
      {"installed", "opt/bin/quorvast", fs::path("opt/bin") / QUORVAST_MODULE_FROM_BIN, ""},
      {"through a link", "opt/bin/quorvast", fs::path("opt/bin") / QUORVAST_MODULE_FROM_BIN,
       "path/quorvast"},
      {"build folder", "build/quorvast", "build", ""},
      {"missing", "opt/bin/quorvast", "", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories((dir.path() / c.program).parent_path());
    fs::copy_file(qv::testkit::ProgramPath(), dir.path() / c.program);
    if (!c.module.empty()) {
      fs::create_directories(dir.path() / c.module);
      fs::copy_file(QUORVAST_WINDOW_MODULE_FILE, dir.path() / c.module / module_name);
    }
    fs::path run_as = dir.path() / c.program;
    if (!c.link.empty()) {
      fs::create_directories((dir.path() / c.link).parent_path());
      fs::create_symlink(run_as, dir.path() / c.link);
      run_as = dir.path() / c.link;
    }
    const std::vector<std::string> env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
    ProgramRun run = RunProgram(run_as, {}, dir.path(), env);
    EXPECT_EQ(run.status, 1) << c.what;
    if (c.module.empty()) {
      const fs::path installed =
          (dir.path() / c.program).parent_path() / QUORVAST_MODULE_FROM_BIN / module_name;
      const std::string named = "quorvast: не удалось открыть окно: не загружается модуль окна \"" +
                                installed.lexically_normal().string() + "\" (";
      const std::string tail = "); без окна программа преобразует один файл: quorvast ФАЙЛ\n";
      EXPECT_EQ(run.err.substr(0, named.size()), named) << c.what;
      EXPECT_TRUE(run.err.ends_with(tail)) << run.err;
    } else {
      EXPECT_EQ(run.err, no_display) << c.what;
    }
    WriteFile(dir / "a.css", " a ");
    run = RunProgram(run_as, {"a.css"}, dir.path(), env);
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_EQ(ReadFile(dir / "a.css"), "a") << c.what;
  }
}
#endif

}  // namespace
}  // namespace qv
