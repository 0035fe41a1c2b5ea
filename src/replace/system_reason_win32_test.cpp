// The system's own texts for Win32 errors the program has no words of its own for, under
// whatever ANSI code page the tests run (1251, 1252 and 932 under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "encoding/wide_text_win32.h"
#include "replace/conversion_error.h"

namespace qv {
namespace {

// Returns the system's text for `error` as the ANSI functions give it, in the ANSI code
// page, decoded from it into UTF-8; without its full stop and line break.
std::string AnsiSystemText(DWORD error) {
  char text[1024] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
  std::string ansi(text, length);
  while (!ansi.empty() &&
         (ansi.back() == '\n' || ansi.back() == '\r' || ansi.back() == '.' || ansi.back() == ' '))
    ansi.pop_back();
  const int n =
      ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
  return Utf8FromWide(wide);
}

// The message carries the code's number and the system's text in UTF-8, the same words the
// ANSI functions give in the code page, with no character lost on the way.
TEST(SystemReason, UnusualWin32ErrorsInTheSystemsWords) {
  // The code page the run was registered for, where it was (tools/install-deps.sh makes the
  // locales Wine takes them from).
  if (const char* code_page = std::getenv("QUORVAST_TEST_CODE_PAGE")) {
    ASSERT_EQ(std::to_string(::GetACP()), code_page);
  }
  for (const DWORD error : {ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION}) {
    SCOPED_TRACE(error);
    const std::string expected = AnsiSystemText(error);
    ASSERT_FALSE(expected.empty());
    const std::string text =
        SystemReasonText(std::error_code(static_cast<int>(error), std::system_category()));
    EXPECT_EQ(text, "системная ошибка " + std::to_string(error) + " (" + expected + ")");
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(text)), text);  // well-formed UTF-8
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
    // Under a Russian system the words are Russian.
    if (::GetACP() == 1251) {
      EXPECT_NE(expected.find_first_of("\xD0\xD1"), std::string::npos) << expected;
    }
  }
}

}  // namespace
}  // namespace qv
