// Error lines on Windows. The program is a GUI-subsystem one, so that started from
// Explorer it never opens a console. Its standard error is then either a handle the
// starter gave it (a file or a pipe: the line goes there as UTF-8 bytes, which hold
// any file name whatever the code pages, ending in CR LF) or none, when it was started
// from a console without redirection: it then borrows its parent's console and writes
// there in UTF-16, which the console shows in any script.
#include <windows.h>

#include <string>

#include "app/console.h"
#include "convert/wide_text_win32.h"

namespace qv {
namespace {

// Returns the standard error handle, or the parent's console when there is none;
// INVALID_HANDLE_VALUE when neither is there (started from Explorer).
HANDLE ErrorHandle() {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) return h;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

}  // namespace

void PrintError(std::string_view utf8_line) {
  HANDLE h = ErrorHandle();
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    const std::wstring wide = WideFromUtf8(utf8_line) + L"\r\n";
    DWORD written = 0;
    ::WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  const std::string bytes = std::string(utf8_line) + std::string(kErrorLineEnd);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD n = 0;
    if (!::WriteFile(h, p, static_cast<DWORD>(left), &n, nullptr) || n == 0) return;
    p += n;
    left -= n;
  }
}

}  // namespace qv
