// The program's messages to the user's terminal.
#pragma once

#include <string_view>

namespace qv {

// Writes one line, given in UTF-8, to standard error in the terminal's encoding.
void PrintError(std::string_view utf8_line);

}  // namespace qv
