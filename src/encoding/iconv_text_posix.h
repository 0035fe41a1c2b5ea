// Conversion of whole strings between character sets with iconv (POSIX only).
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Returns `text` converted from character set `from` to `to`; every byte sequence that
// does not convert becomes `replacement` (already in `to`). Throws std::runtime_error
// when the system cannot convert between the two at all.
std::string ConvertCharset(std::string_view text, const std::string& from, const std::string& to,
                           std::string_view replacement);

// Returns text the C library gave in the locale's character set (a message of its own,
// translated by its catalogue) as UTF-8; bytes that do not decode become U+FFFD.
std::string Utf8FromLocale(std::string_view text);

// Returns whether a character set name means UTF-8 ("UTF-8", "utf8", ...).
bool IsUtf8Name(std::string_view name);

}  // namespace qv
