// Reading the command line.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "app/program_state.h"
#include "replace/conversion_error.h"

namespace qv {

// Sets state.files.FILE1 to the argument, taken verbatim, when `args` (whose entry 0 is
// the program) holds exactly one; leaves FILE1 empty for any other count.
void AnalizKomStroki(std::span<const std::filesystem::path> args, ProgramState& state);

// What a lone argument asks for instead of a conversion.
enum class Option {
  kNone,     // a file name, or not a lone argument
  kHelp,     // --help or -h (on Windows also /?): the usage
  kVersion,  // --version: the program's name and version
};

// Returns the option that `args` (entry 0 the program) asks for: exactly one argument
// spelt as an option, with nothing on disk under that name. A file, folder or link that
// stands there, or one that cannot be looked at, keeps the argument a file name.
Option FindOption(std::span<const std::filesystem::path> args, FileSystem& fs);

// Returns the line printed after `failure` when the name it failed on begins with "-" and
// no file stands under it (a mistyped option, most likely): where the usage is. Returns
// an empty string for any other failure.
std::string HelpHint(const ConversionError& failure);

// Returns the kernel that `value`, QUORVAST_KERNEL's value, names, or the fastest kernel where
// `value` is null or empty; where it names no kernel, or one this build or processor cannot
// run, returns the message (in UTF-8, with no line end) that ends the program.
std::variant<FlattenKernel, std::string> KernelFromEnvironment(const char* value);

// Returns the usage that --help prints, in UTF-8, lines ending in '\n'.
std::string UsageText();

// Returns the line that --version prints, in UTF-8, ending in '\n'.
std::string VersionText();

}  // namespace qv
