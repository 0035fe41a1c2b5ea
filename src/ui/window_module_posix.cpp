// Window mode through the window module beside the program: the toolkit is loaded only
// when a window is to be shown, so command-line mode starts without it.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "app/console.h"
#include "convert/locale_text.h"
#include "ui/window.h"

namespace qv {
namespace {

// Returns the module's name: beside the running program, else as the loader finds it.
std::filesystem::path ModulePath() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return QUORVAST_WINDOW_MODULE;
  return program.parent_path() / QUORVAST_WINDOW_MODULE;
}

// Prints why the window cannot open; returns the exit status for it.
int Unavailable(const std::filesystem::path& module, const char* why) {
  PrintError("quorvast: не удалось открыть окно: не загружается модуль окна \"" +
             DisplayName(module) + "\" (" + (why ? why : "") +
             "); без окна программа преобразует один файл: quorvast ФАЙЛ");
  return 1;
}

}  // namespace

int RunWindowMode(ProgramState& state) {
  const std::filesystem::path module = ModulePath();
  // The module stays loaded to the end: the toolkit registers handlers that run at exit.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Unavailable(module, ::dlerror());
  using Entry = int (*)(ProgramState*);
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, "quorvast_window_mode"));
  if (entry == nullptr) return Unavailable(module, ::dlerror());
  return entry(&state);
}

}  // namespace qv
