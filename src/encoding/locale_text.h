// Text in the user's locale: the name of its character set and file names
// shown in messages.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

// Returns the name of the locale's character set for files and the terminal, as the
// current C locale (LC_CTYPE) gives it; the plain C/POSIX locale counts as "UTF-8".
std::string LocaleCharset();

// Returns a file name as UTF-8 for messages, in which it can neither move, colour nor
// clear a terminal nor begin a second line: bytes that do not decode show as U+FFFD and
// control characters as EscapeControlCharacters shows them.
std::string DisplayName(const std::filesystem::path& name);

// Returns UTF-8 text with each control character (C0, DEL and C1) written as an escape:
// \a \b \t \n \v \f \r, \e for ESC, \xHH for the other C0 ones and DEL, \uHHHH for C1.
// Everything else, backslashes included, is kept as it is.
std::string EscapeControlCharacters(const std::string& utf8);

}  // namespace qv
