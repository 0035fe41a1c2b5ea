// Window mode in a build without a window toolkit.
#include "ui/console.h"
#include "ui/ui_texts.h"
#include "ui/window.h"

namespace qv {

int RunWindowMode(FileNames&, const ConversionContext&) {
  PrintError(ui::kNoWindowMode);
  return 2;
}

}  // namespace qv
