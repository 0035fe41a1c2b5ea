// The program under the ANSI code page 1251, as Wine gives it under a Russian locale, what
// a converted file keeps besides its content, and the program's version resource.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "flatten/flatten.h"
#include "testing/file_security_win32.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using qv::testkit::ProgramRun;
using qv::testkit::ReadFile;
using qv::testkit::RunProgram;
using qv::testkit::TempDir;
using qv::testkit::WriteFile;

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

// Under a double-byte code page (932) text that does not decode is refused as before, and
// the message says what the bytes look like: UTF-8, with what makes the program read it, or
// no text at all. (Under 1251 and 1252 every byte decodes.)
TEST(Program, RefusedTextSaysWhatItLooksLike) {
  // Registered again under the locale Wine gives 932 for (cmake/windows_tests.cmake).
  if (const char* code_page = std::getenv("QUORVAST_TEST_CODE_PAGE")) {
    ASSERT_EQ(std::to_string(::GetACP()), code_page);
  }
  if (::GetACP() != 932) GTEST_SKIP() << "the ANSI code page is " << ::GetACP() << ", not 932";
  const std::string utf8_hint =
      "похоже, файл в кодировке UTF-8; программа читает файлы в кодовой странице ANSI системы "
      "(CP932); сохраните файл в ней или включите «Бета-версия: Использовать Юникод (UTF-8) для "
      "поддержки языка во всем мире» (Панель управления, «Региональные стандарты», вкладка "
      "«Дополнительно», «Изменить язык системы»)";
  const struct Case {
    std::string text;
    int line;  // where decoding fails
    std::string hint;
  } cases[] = {
      {"<h1>\xD0\xA2\xD0\x9E\xD0\x92\xD0\x90\xD0\xA0</h1>\r\n", 1, utf8_hint},  // "ТОВАР"
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\xFF", 17), 4, "похоже, это не текстовый файл"},
      {"a\xFFz\r\n", 1, ""},  // no character of 932, nor UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    WriteFile(dir / "f.htm", c.text);
    const ProgramRun run = RunProgram({"f.htm"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quorvast: не удалось преобразовать \"f.htm\": строка " + std::to_string(c.line) +
                  " не читается в кодировке CP932 (недопустимая последовательность байтов); файл "
                  "не изменён" +
                  (c.hint.empty() ? "" : "; " + c.hint) + "\r\n");
    EXPECT_EQ(ReadFile(dir / "f.htm"), c.text);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "f.htm.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "f.htm.bak"));
  }
}

// Under 1251, 1252 and 932 UTF-8 whose trimming in the code page would cut a character and
// UTF-16 are refused, one line naming the file, every file left as it was, the backup from
// an earlier run too; UTF-8 that nothing cuts, and the code page's own text (its web text,
// a no-break or ideographic space ending every line), convert.
TEST(Program, RefusesTextThatConvertingWouldMangle) {
  // Registered again under the locales Wine gives 1252 and 932 for (cmake/windows_tests.cmake).
  if (const char* code_page = std::getenv("QUORVAST_TEST_CODE_PAGE")) {
    ASSERT_EQ(std::to_string(::GetACP()), code_page);
  }
  const std::string cut = ": похоже, файл записан в UTF-8, а не в кодировке системы CP" +
                          std::to_string(::GetACP()) +
                          ", и преобразование разрезало бы символ в конце этой строки; файл не "
                          "изменён";
  const std::string utf16 =
      "файл записан в UTF-16 (начинается с метки порядка байтов), а программа читает текст в "
      "кодировке системы CP" +
      std::to_string(::GetACP()) + "; файл не изменён";
  struct Case {
    std::string text;
    std::string flat;     // the result, where it converts
    std::string message;  // the reason, where refused
  };
  std::vector<Case> cases = {
      {std::string("\xFF\xFEp\0{\0\r\0\n\0", 10), "", utf16},
      {std::string("\xFE\xFF\0p\0{\0\r\0\n", 10), "", utf16},
  };
  std::string web_text, white;  // the code page's web text and its white space
  switch (::GetACP()) {
    case 1251:
      cases.push_back({"<p>\r\n<h1>\xD0\xA2\xD0\x9E\xD0\x92\xD0\x90\xD0\xA0\r\n", "",
                       "строка 2" + cut});                    // "ТОВАР": "Р" is D0 A0
      cases.push_back({"\xC0\xD0\xA0\r\n", "\xC0\xD0", ""});  // "АР" and a no-break space
      cases.push_back({"<p>\xD1\x82\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x80</p>\r\n",
                       "<p>\xD1\x82\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x80</p>", ""});  // "товар"
      web_text = "russian-cp1251.txt";
      white = "\xA0";
      break;
    case 1252:
      cases.push_back({"a\xC2\xA0 \r\n", "", "строка 1" + cut});  // a UTF-8 no-break space
      cases.push_back({"caf\xE9\xA0\r\n", "caf\xE9", ""});        // "café" and a no-break space
      break;
    case 932:
      cases.push_back({"ok\r\nx\xC3\x81@\r\n", "", "строка 2" + cut});  // "Á@": C3, then 81 40
      cases.push_back({"\x93\xFA\x81\x40\r\n", "\x93\xFA", ""});        // an ideograph, then 81 40
      web_text = "japanese-shift_jis.txt";
      white = "\x81\x40";
      break;
    default:
      GTEST_SKIP() << "the ANSI code page is " << ::GetACP() << ", none of 1251, 1252 and 932";
  }
  const std::filesystem::path texts = QUORVAST_WEB_TEXTS;
  if (!web_text.empty() && !texts.empty()) {
    std::string text;
    for (char ch : ReadFile(texts / web_text)) text += ch == '\r' ? white + ch : std::string(1, ch);
    cases.push_back({text, FlattenText(text, TextEncoding::FromLocale()), ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    TempDir dir;
    WriteFile(dir / "site.htm", c.text);
    WriteFile(dir / "site.htm.bak", "earlier");
    const ProgramRun run = RunProgram({"site.htm"}, dir.path());
    if (!c.message.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "quorvast: не удалось преобразовать \"site.htm\": " + c.message + "\r\n");
      EXPECT_TRUE(ReadFile(dir / "site.htm") == c.text);
      EXPECT_EQ(ReadFile(dir / "site.htm.bak"), "earlier");
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(ReadFile(dir / "site.htm") == c.flat);
      EXPECT_TRUE(ReadFile(dir / "site.htm.bak") == c.text);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "site.htm.tmp"));
  }
}

// The C runtime splits the command line: a name with spaces, in a folder with spaces and
// given with backslashes, comes through as one argument.
TEST(Program, NameWithSpacesIsOneArgument) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / std::filesystem::path(u8"мой сайт"));
  for (const char8_t* name : {u8"a b.css", u8"мой сайт\\стили  сайта.css"}) {
    const std::filesystem::path file(name);
    WriteFile(dir.path() / file, "a {\r\n  b: c;\r\n}\r\n");
    ProgramRun run = RunProgram({file}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir.path() / file), "a {b: c;}") << file;
  }
}

// The program itself (its security calls loaded at the first conversion) leaves a hidden
// file hidden and its DACL, here one that lets everyone change it, as it was.
TEST(Program, ConvertedFileKeepsItsAttributesAndDacl) {
  TempDir dir;
  const std::filesystem::path file = dir / "site.css";
  WriteFile(file, "a {\r\n  b: c;\r\n}\r\n");
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  qv::testkit::SetDacl(file, L"D:P(A;;FA;;;" + qv::testkit::UserSid() + L")(A;;FA;;;WD)");
  const std::wstring dacl = qv::testkit::DescriptorText(file);
  ProgramRun run = RunProgram({"site.css"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(file), "a {b: c;}");
  EXPECT_NE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(qv::testkit::DescriptorText(file), dacl);
}

// The version resource carries the version --version prints, as text and as numbers.
TEST(Program, VersionResourceMatchesVersionOption) {
  const std::wstring exe = qv::testkit::ProgramPath().native();
  DWORD ignored = 0;
  std::vector<char> info(::GetFileVersionInfoSizeW(exe.c_str(), &ignored));
  ASSERT_FALSE(info.empty()) << "no version resource: error " << ::GetLastError();
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  const wchar_t* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\041904B0\\ProductVersion",
                               reinterpret_cast<void**>(const_cast<wchar_t**>(&text)), &length));
  const std::wstring product(text, length > 0 ? length - 1 : 0);
  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));

  TempDir dir;
  ProgramRun run = RunProgram({"--version"}, dir.path());
  ASSERT_EQ(run.status, 0);
  const std::string version = std::string(QUORVAST_VERSION);
  EXPECT_EQ(run.out, "quorvast " + version + "\r\n");
  EXPECT_EQ(product, std::wstring(version.begin(), version.end()));
  EXPECT_EQ(std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                std::to_string(LOWORD(fixed->dwProductVersionMS)),
            version);
}

}  // namespace
}  // namespace qv
