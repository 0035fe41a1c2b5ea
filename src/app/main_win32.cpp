// The process entry on Windows: the arguments come as UTF-16, whatever the code page, split
// by the C runtime (by the rules CommandLineToArgvW follows, the same for file names, which
// hold no quotes). Nothing here needs shell32, so that command-line mode loads none of the
// window's DLLs.
#include <filesystem>
#include <vector>

#include "app/quorvast.h"

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::filesystem::path> args(argv, argv + argc);
  return qv::quorvast(args);
}
