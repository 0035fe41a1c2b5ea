#include "encoding/locale_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Control characters turn into escapes, so a name can neither drive a terminal nor start
// a second line; every other character, however unusual, stays as it is.
TEST(EscapeControlCharacters, EscapesControlsAndKeepsEverythingElse) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"site.css", "site.css"},
      {"мой \"сайт\" 'new' «х» \\ 2.css", "мой \"сайт\" 'new' «х» \\ 2.css"},
      {"a\nb", "a\\nb"},
      {"\t\r\v\f\a\b", "\\t\\r\\v\\f\\a\\b"},
      {"a\x1b[31mRED\x1b[0m", "a\\e[31mRED\\e[0m"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
      // C1 controls (U+0080 to U+009F): U+009B is a one-character escape in some terminals.
      {"\xC2\x80 \xC2\x9B"
       "2J \xC2\x9F",
       "\\u0080 \\u009B2J \\u009F"},
      // Characters just beyond them, and text that is not UTF-8 at all, pass through.
      {"\xC2\xA0\xC2\x7F\xE2\x80\xA8", "\xC2\xA0\xC2\\x7F\xE2\x80\xA8"},
      {"end\xC2", "end\xC2"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControlCharacters(c.in), c.out) << c.in;
}

// The names messages show go through the escaping on every system.
TEST(DisplayName, ShowsControlCharactersEscaped) {
  EXPECT_EQ(DisplayName(std::filesystem::path(u8"папка/a\nb\x1b.css")), "папка/a\\nb\\e.css");
  EXPECT_EQ(DisplayName(std::filesystem::path(u8"сайт.css")), "сайт.css");
}

}  // namespace
}  // namespace qv
