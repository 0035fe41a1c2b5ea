#include "app/command_line.h"

namespace qv {

void AnalizKomStroki(std::span<const std::filesystem::path> args, ProgramState& state) {
  if (args.size() == 2) state.files.FILE1 = args[1];
}

}  // namespace qv
