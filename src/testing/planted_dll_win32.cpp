// A DLL that a stranger plants beside quorvast.exe under a system DLL's name: loaded into
// a process, it leaves a mark beside itself, NAME.dll.ran, which the window test looks for,
// and ends the process (which would otherwise fail in its own way on the calls this DLL
// lacks). It exports nothing, as such a DLL need not: its code runs once it is loaded.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  std::wstring mark(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(module, mark.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  mark.resize(length);
  mark += L".ran";
  HANDLE file = ::CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return TRUE;
}
