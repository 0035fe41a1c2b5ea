// Window mode through the window module: the toolkit is loaded only when a window is to
// be shown, so command-line mode starts without it.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "encoding/iconv_text_posix.h"
#include "encoding/locale_text.h"
#include "ui/console.h"
#include "ui/ui_texts.h"
#include "ui/window.h"

namespace qv {
namespace {

// Returns where the window module is: installed, from the program's folder,
// QUORVAST_MODULE_FROM_BIN (bin/../<libdir>/quorvast), so that the installed tree works
// wherever it is moved; in the build folder, beside the program. When neither holds it,
// the installed place, for the message to name.
std::filesystem::path ModulePath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return QUORVAST_WINDOW_MODULE;
  const fs::path folder = program.parent_path();
  const fs::path installed =
      (folder / QUORVAST_MODULE_FROM_BIN / QUORVAST_WINDOW_MODULE).lexically_normal();
  const fs::path beside = folder / QUORVAST_WINDOW_MODULE;
  if (!fs::exists(installed, ec) && fs::exists(beside, ec)) return beside;
  return installed;
}

// Prints why the window cannot open (`why`: the loader's message, in the locale's character
// set); returns the exit status for it.
int Unavailable(const std::filesystem::path& module, const char* why) {
  PrintError(
      ui::NoWindowLine(ui::ModuleNotLoaded(DisplayName(module), Utf8FromLocale(why ? why : ""))));
  return 1;
}

}  // namespace

int RunWindowMode(FileNames& files, const ConversionContext& context) {
  const std::filesystem::path module = ModulePath();
  // The module stays loaded to the end: the toolkit registers handlers that run at exit.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Unavailable(module, ::dlerror());
  using Entry = int (*)(FileNames*, const ConversionContext*);
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, "quorvast_window_mode"));
  if (entry == nullptr) return Unavailable(module, ::dlerror());
  return entry(&files, &context);
}

}  // namespace qv
