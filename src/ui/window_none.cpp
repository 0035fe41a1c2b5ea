// Window mode in a build without a window toolkit.
#include "ui/console.h"
#include "ui/window.h"

namespace qv {

int RunWindowMode(FileNames&, const ConversionContext&) {
  PrintError("quorvast: в этой сборке нет оконного режима; укажите один файл: quorvast ФАЙЛ");
  return 2;
}

}  // namespace qv
