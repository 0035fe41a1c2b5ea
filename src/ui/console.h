// The program's messages to the user's terminal.
#pragma once

#include <string_view>

namespace qv {

// The line end of every line the program prints, on standard output and standard error
// alike, when it goes to a file or a pipe.
#ifdef _WIN32
inline constexpr std::string_view kPrintedLineEnd = "\r\n";
#else
inline constexpr std::string_view kPrintedLineEnd = "\n";
#endif

// Writes one line, given in UTF-8, to standard error in the terminal's encoding.
void PrintError(std::string_view utf8_line);

// Writes text, given in UTF-8 with lines ending in '\n', to standard output in the
// terminal's encoding (lines ending in kPrintedLineEnd).
void PrintOutput(std::string_view utf8_text);

}  // namespace qv
