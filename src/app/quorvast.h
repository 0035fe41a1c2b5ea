// The program's entry, after the platform has turned its arguments into names.
#pragma once

#include <filesystem>
#include <span>

namespace qv {

// Runs the program on its argument list (entry 0 is the program itself): prints the
// usage or the version when asked, else converts the one file named or opens the
// window. Returns the process's exit status.
int quorvast(std::span<const std::filesystem::path> args);

}  // namespace qv
