// Russian texts for the portable error conditions, which every platform's texts for
// its own error codes build on.
#pragma once

#include <string>
#include <system_error>

namespace qv {

// Returns the Russian text for a portable error condition, in UTF-8; empty if it has none.
std::string ErrcReasonText(std::errc condition);

// Returns the Russian text of the portable condition `code` stands for; empty if none.
std::string PortableReasonText(std::error_code code);

// Returns the text for a code with no Russian text: its number and `system_text`, the
// system's own message for it, in UTF-8.
std::string UnknownReasonText(std::error_code code, const std::string& system_text);

}  // namespace qv
