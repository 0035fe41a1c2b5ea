// Reading the command line.
#pragma once

#include <filesystem>
#include <span>

#include "app/program_state.h"

namespace qv {

// Sets state.files.FILE1 to the argument, taken verbatim, when `args` (whose entry 0 is
// the program) holds exactly one; leaves FILE1 empty for any other count.
void AnalizKomStroki(std::span<const std::filesystem::path> args, ProgramState& state);

}  // namespace qv
