// The help message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::ui {

// Returns the lines of the help text in order, empty lines included, in UTF-8.
std::vector<std::string> HelpLines();

// Returns the help text VREM: HelpLines joined by `separator`, none after the last.
std::string HelpText(std::string_view separator);

}  // namespace qv::ui
