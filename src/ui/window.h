// Window mode, as the toolkit of the platform builds it.
#pragma once

#include "replace/file_names.h"

namespace qv {

// Shows the main window and runs the event loop until the window goes away; the batches
// convert through `files` and `context`. Returns the process's exit status.
int RunWindowMode(FileNames& files, const ConversionContext& context);

}  // namespace qv
