// Text in the user's locale: the name of its character set and file names
// shown in messages.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

// Returns the name of the locale's character set for files and the terminal, as the
// current C locale (LC_CTYPE) gives it; the plain C/POSIX locale counts as "UTF-8".
std::string LocaleCharset();

// Returns a file name as UTF-8 for messages; bytes that do not decode show as U+FFFD.
std::string DisplayName(const std::filesystem::path& name);

}  // namespace qv
