// Conversion between UTF-8 and the UTF-16 of the Win32 API (Windows only).
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Returns `utf8` as UTF-16; invalid bytes become U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);

// Returns `wide` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace qv
