// The likely cause of a file's text not decoding, as its bytes show it: text in another
// encoding than the one the program reads, or no text at all.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "encoding/text_encoding.h"

namespace qv {

// Returns the hint a refusal of `file`, whose text does not decode in `encoding`, adds to its
// message, in Russian UTF-8: the file holds NUL bytes, or `sample` (bytes of the file around
// the failure) is UTF-8 while `encoding` is not, or is in the system's legacy encoding while
// `encoding` is UTF-8, with how to run the program for that encoding. Empty when the bytes
// show no cause. Costs little, but is meant for the refusal only.
std::string DecodingHint(std::string_view sample, const TextEncoding& encoding,
                         const std::filesystem::path& file);

// Returns whether `sample` is well-formed UTF-8 with at least one character beyond ASCII;
// the sample may start and end inside a character, as a piece cut from a file does.
bool LooksLikeUtf8(std::string_view sample);

// Returns whether `sample` decodes strictly in `encoding`; it may end inside a character.
bool DecodesIn(std::string_view sample, const TextEncoding& encoding);

// The platform's part (decoding_hint_posix.cpp, decoding_hint_win32.cpp).

// Returns the encoding text files had on this system before UTF-8 ("CP1251" for a Russian
// one), for a program reading UTF-8; empty when there is none to suggest.
std::string LegacyCharset();

// Returns what to do so that the program reads `file` in the character set `charset`:
// "UTF-8" or one LegacyCharset gave.
std::string HowToReadIn(const std::string& charset, const std::filesystem::path& file);

}  // namespace qv
