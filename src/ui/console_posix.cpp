#include <unistd.h>

#include <string>

#include "encoding/iconv_text_posix.h"
#include "encoding/locale_text.h"
#include "ui/console.h"

namespace qv {
namespace {

// Writes UTF-8 text to the descriptor `fd` in the locale's charset.
void Print(int fd, std::string text) {
  const std::string charset = LocaleCharset();
  if (charset != "UTF-8") {
    try {
      text = ConvertCharset(text, "UTF-8", charset, "?");
    } catch (const std::exception&) {
      // The terminal's charset is unknown to iconv: UTF-8 is the best guess left.
    }
  }
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void PrintError(std::string_view utf8_line) { Print(STDERR_FILENO, std::string(utf8_line) + '\n'); }

void PrintOutput(std::string_view utf8_text) { Print(STDOUT_FILENO, std::string(utf8_text)); }

}  // namespace qv
