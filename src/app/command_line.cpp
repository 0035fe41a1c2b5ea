#include "app/command_line.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "app/app_texts.h"

namespace qv {
namespace {

// Returns the option `arg` is spelt as, whatever stands on disk under that name.
Option Spelling(const std::filesystem::path& arg) {
  const auto& s = arg.native();
  using Char = std::filesystem::path::value_type;
  // The spellings are ASCII, so widening each char suits native paths of either character type.
  // The four-iterator std::equal also compares lengths: "--help " with its trailing space is no
  // match.
  const auto is = [&s](std::string_view spelling) {
    return std::equal(s.begin(), s.end(), spelling.begin(), spelling.end(),
                      [](Char a, char b) { return a == static_cast<Char>(b); });
  };
  if (is("--help") || is("-h")) return Option::kHelp;
  if (is("--version")) return Option::kVersion;
  return Option::kNone;
}

// Tells whether `arg` is "/?", which no Windows file name can be ('?' is never allowed).
bool IsWindowsHelp([[maybe_unused]] const std::filesystem::path& arg) {
#ifdef _WIN32
  return arg.native() == L"/?";
#else
  return false;
#endif
}

// Returns the names of the kernels that run here, fastest first, between commas.
std::string KernelsHereText() {
  std::string names;
  for (FlattenKernel kernel : KernelsHere()) {
    if (!names.empty()) names += ", ";
    names += KernelName(kernel);
  }
  return names;
}

}  // namespace

std::variant<FlattenKernel, std::string> KernelFromEnvironment(const char* value) {
  if (value == nullptr || *value == '\0') return FastestKernel();
  const std::optional<FlattenKernel> kernel = KernelNamed(value);
  if (kernel && KernelRunsHere(*kernel)) return *kernel;
  return app_texts::KernelUnavailable(value, kernel.has_value(), KernelsHereText());
}

void AnalizKomStroki(std::span<const std::filesystem::path> args, ProgramState& state) {
  // An empty argument still counts, so {"quorvast", ""} leaves FILE1 as empty as no argument does.
  if (args.size() == 2) state.files.FILE1 = args[1];
}

Option FindOption(std::span<const std::filesystem::path> args, FileSystem& fs) {
  if (args.size() != 2) return Option::kNone;
  if (IsWindowsHelp(args[1])) return Option::kHelp;
  const Option option = Spelling(args[1]);
  if (option == Option::kNone) return option;
  FileStatus status;
  if (LinkStatusOf(fs, args[1], status) || status.type != FileType::kNone) return Option::kNone;
  return option;
}

std::string HelpHint(const ConversionError& failure) {
  const FailureDetails& details = failure.details();
  const auto& name = details.file.native();
  // A backup beside the name says a file of that name was there.
  const bool no_file = failure.reason() == FailureReason::kOpenSource &&
                       details.code == std::errc::no_such_file_or_directory &&
                       details.other.empty();
  if (!no_file || name.empty() || name.front() != '-') return {};
  return std::string(app_texts::kHelpHint);
}

std::string UsageText() { return std::string(app_texts::kUsage); }

// QUORVAST_VERSION has to be a string literal, since it is joined to its neighbours at compile
// time.
std::string VersionText() { return "quorvast " QUORVAST_VERSION "\n"; }

}  // namespace qv
