#include "encoding/iconv_text_posix.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

#include "encoding/locale_text.h"

namespace qv {

bool IsUtf8Name(std::string_view name) {
  std::string folded;
  for (char c : name)
    if (c != '-' && c != '_')
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded == "utf8";
}

std::string ConvertCharset(std::string_view text, const std::string& from, const std::string& to,
                           std::string_view replacement) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error("iconv cannot convert from " + from + " to " + to);
  std::string out;
  out.reserve(text.size() * 2 + 8);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buf[512];
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, o - buf);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: replace one byte and go on from the next.
    out.append(replacement);
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* o = buf;
  size_t o_left = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(buf, o - buf);
  iconv_close(cd);
  return out;
}

std::string Utf8FromLocale(std::string_view text) {
  try {
    return ConvertCharset(text, LocaleCharset(), "UTF-8", "\xEF\xBF\xBD");
  } catch (const std::runtime_error&) {
    return std::string(text);  // a character set iconv does not know: the bytes as they are
  }
}

}  // namespace qv
