/*
 * Tests the text passed to the dialog and the parsing of its result, without showing a dialog.
 */
#include "ui/win32/open_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::ui::win32 {
namespace {

TEST(OpenDialog, FilterListsBothFiltersInOrder) {
  // The length 49 keeps the embedded '\0's and the final one; without it the string would end
  // after "web files".
  const std::wstring expected =
      std::wstring(L"web files\0*.htm;*.html;*.js;*.css\0All files\0*.*\0\0", 49);
  EXPECT_EQ(DialogFilter(), expected);
}

TEST(OpenDialog, SelectionSplitsIntoFullNames) {
  struct Case {
    std::wstring buffer;  // as the dialog leaves it, ended by two '\0'
    std::vector<std::filesystem::path> names;
  } cases[] = {
      {std::wstring(L"C:\\site\\a.css\0\0", 15), {L"C:\\site\\a.css"}},
      {std::wstring(L"C:\\site\0b.css\0a.js\0\0", 20), {L"C:\\site\\b.css", L"C:\\site\\a.js"}},
      {std::wstring(L"C:\\\0b.css\0a.js\0\0", 16), {L"C:\\b.css", L"C:\\a.js"}},
      {std::wstring(L"\0\0", 2), {}},
  };
  // c_str() passes no length, so SplitSelection must find the end by the two '\0' in a row.
  for (const Case& c : cases)
    EXPECT_EQ(SplitSelection(c.buffer.c_str()), c.names) << c.names.size() << " names";
}

}  // namespace
}  // namespace qv::ui::win32
