#include "app/quorvast.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <variant>

#include "app/app_texts.h"
#include "app/command_line.h"
#include "app/program_state.h"
#include "replace/conversion_error.h"
#include "replace/replace.h"
#include "ui/console.h"
#include "ui/window.h"

namespace qv {

int quorvast(std::span<const std::filesystem::path> args) {
  try {
    // Read once, before anything else: a wrong name ends the program touching nothing.
    const auto kernel = KernelFromEnvironment(std::getenv("QUORVAST_KERNEL"));
    if (const auto* message = std::get_if<std::string>(&kernel)) {
      PrintError("quorvast: " + *message);
      return 1;
    }
    ProgramState state{
        {}, TextEncoding::FromLocale(), SystemFileSystem(), std::get<FlattenKernel>(kernel)};
    switch (FindOption(args, state.fs)) {
      case Option::kHelp:
        PrintOutput(UsageText());
        return 0;
      case Option::kVersion:
        PrintOutput(VersionText());
        return 0;
      case Option::kNone:
        break;
    }
    AnalizKomStroki(args, state);
    if (state.files.FILE1.empty()) return RunWindowMode(state.files, state.context());
    IzmenIma(state.files, state.context());
    return 0;
  } catch (const ConversionError& e) {
    PrintError(std::string("quorvast: ") + e.what());
    if (const std::string hint = HelpHint(e); !hint.empty()) PrintError(hint);
  } catch (const std::bad_alloc&) {
    PrintError(app_texts::kOutOfMemory);
  } catch (const std::exception& e) {
    PrintError(std::string(app_texts::kInternalError) + e.what());
  }
  return 1;
}

}  // namespace qv
