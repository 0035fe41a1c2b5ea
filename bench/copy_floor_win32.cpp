// The cost of copying a file on Windows, as a floor to time the program against:
//
//   copy_floor IN OUT
//
// reads IN in 1 MiB blocks, writes each to OUT (created or emptied), flushes OUT to the disk
// with FlushFileBuffers and closes both: the reading and writing a conversion cannot avoid.
// Ends with 0, or prints why not and ends with 1 (2 for a wrong command line).
// tools/bench-windows.sh runs it.
#include <windows.h>

#include <cwchar>
#include <vector>

namespace {

// Prints what failed, with the system's error code, and returns the failure status.
int Fail(const wchar_t* what, const wchar_t* name) {
  std::fwprintf(stderr, L"copy_floor: %ls %ls: error %lu\n", what, name, ::GetLastError());
  return 1;
}

// Closes a handle when it goes out of scope.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fwprintf(stderr, L"usage: copy_floor IN OUT\n");
    return 2;
  }
  const Handle in{::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (in.h == INVALID_HANDLE_VALUE) return Fail(L"cannot open", argv[1]);
  const Handle out{::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (out.h == INVALID_HANDLE_VALUE) return Fail(L"cannot create", argv[2]);
  std::vector<char> block(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in.h, block.data(), static_cast<DWORD>(block.size()), &got, nullptr))
      return Fail(L"cannot read", argv[1]);
    if (got == 0) break;
    DWORD put = 0;
    if (!::WriteFile(out.h, block.data(), got, &put, nullptr) || put != got)
      return Fail(L"cannot write", argv[2]);
  }
  if (!::FlushFileBuffers(out.h)) return Fail(L"cannot flush", argv[2]);
  return 0;
}
