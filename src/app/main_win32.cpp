// The process entry on Windows: the arguments come as UTF-16, whatever the code page, split
// by the C runtime (by the rules CommandLineToArgvW follows, the same for file names, which
// hold no quotes). Nothing here needs shell32, so that command-line mode loads none of the
// window's DLLs.
#include <windows.h>

#include <filesystem>
#include <vector>

#include "app/quorvast.h"

int wmain(int argc, wchar_t** argv) {
  // DLLs come from the system folder only, never from the program's folder or the working
  // one, where anybody who can write there could plant a DLL under a system name. Until
  // here only kernel32 and the C runtime are loaded (the loader takes both from the
  // system); the window's DLLs come later, through the delay-load helper, whose
  // LoadLibraryA searches as set here, and so do the DLLs that those load in turn.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  const std::vector<std::filesystem::path> args(argv, argv + argc);
  return qv::quorvast(args);
}
