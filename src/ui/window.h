// Window mode, as the toolkit of the platform builds it.
#pragma once

#include "app/program_state.h"

namespace qv {

// Shows the main window and runs the event loop until the window goes away. Returns the
// process's exit status.
int RunWindowMode(ProgramState& state);

}  // namespace qv
