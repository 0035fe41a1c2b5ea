// Messages on Windows. The program is a GUI-subsystem one, so that started from
// Explorer it never opens a console. Its standard output and error are then either
// handles the starter gave it (a file or a pipe: the text goes there as UTF-8 bytes, which
// hold any file name whatever the code pages, lines ending in CR LF) or none, when it was
// started from a console without redirection: it then borrows its parent's console and
// writes there in UTF-16, which the console shows in any script.
#include <windows.h>

#include <string>

#include "encoding/wide_text_win32.h"
#include "ui/console.h"

namespace qv {
namespace {

// Returns the standard handle `which`, or the parent's console when there is none;
// INVALID_HANDLE_VALUE when neither is there (started from Explorer).
HANDLE StandardHandle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) return h;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED)
    return INVALID_HANDLE_VALUE;  // no console to borrow (denied: this one has it already)
  return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// Returns `text` with each '\n' made kPrintedLineEnd.
std::string WithLineEnds(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += kPrintedLineEnd;
    else
      out += c;
  }
  return out;
}

// Writes UTF-8 text, lines ending in '\n', to the standard handle `which`.
void Print(DWORD which, std::string_view utf8_text) {
  HANDLE h = StandardHandle(which);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::string bytes = WithLineEnds(utf8_text);
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    const std::wstring wide = WideFromUtf8(bytes);
    DWORD written = 0;
    ::WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD n = 0;
    if (!::WriteFile(h, p, static_cast<DWORD>(left), &n, nullptr) || n == 0) return;
    p += n;
    left -= n;
  }
}

}  // namespace

void PrintError(std::string_view utf8_line) {
  Print(STD_ERROR_HANDLE, std::string(utf8_line) + '\n');
}

void PrintOutput(std::string_view utf8_text) { Print(STD_OUTPUT_HANDLE, utf8_text); }

}  // namespace qv
