// The process entry on Windows: the arguments come as UTF-16, whatever the code page.
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <filesystem>
#include <vector>

#include "app/quorvast.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::filesystem::path> args;
  if (argv != nullptr) {
    args.assign(argv, argv + argc);
    ::LocalFree(argv);
  }
  return qv::quorvast(args);
}
