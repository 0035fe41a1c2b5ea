// The stack protector's guard and its failure for mingw-w64, whose C runtime has neither.
// GCC's libssp has both but seeds the guard through advapi32, which quorvast.exe would then
// import at start. The guard is seeded here as the Windows C runtime seeds its own: from
// the clocks, the process and thread numbers and the addresses that ASLR chose, in a TLS
// callback, which the loader runs before the program's entry point and so before any
// protected function has read the guard.
#include <windows.h>

#include <cstdint>

extern "C" {

// Compared with the copy that a protected function keeps under its return address.
std::uintptr_t __stack_chk_guard = 0x2f8b'c6a1'0e57'0d00u;

// A protected function found its copy overwritten: the stack is not to be trusted, so the
// process ends at once, as the system ends one whose stack cookie failed.
[[noreturn]] void __stack_chk_fail() {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_STACK_BUFFER_OVERRUN));
  __builtin_trap();
}

}  // extern "C"

namespace {

// Mixes the bits of `x` (the finaliser of splitmix64).
constexpr std::uint64_t Mixed(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58'476d'1ce4'e5b9u;
  x = (x ^ (x >> 27)) * 0x94d0'49bb'1331'11ebu;
  return x ^ (x >> 31);
}

// Not protected itself: it changes the guard.
__attribute__((no_stack_protector)) void NTAPI SeedStackGuard(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_PROCESS_ATTACH) return;
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  std::uint64_t seed = Mixed((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
  seed = Mixed(seed ^ static_cast<std::uint64_t>(counter.QuadPart));
  seed = Mixed(seed ^ ((std::uint64_t{::GetCurrentProcessId()} << 32) | ::GetCurrentThreadId()));
  seed = Mixed(seed ^ reinterpret_cast<std::uintptr_t>(&now));
  seed = Mixed(seed ^ reinterpret_cast<std::uintptr_t>(&SeedStackGuard));
  // Its lowest byte zero, as on Linux: a string copied over it stops there.
  __stack_chk_guard = seed & ~std::uint64_t{0xff};
}

}  // namespace

// The loader runs the callbacks in .CRT$XLA to .CRT$XLZ (the C runtime's start and end).
extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK quorvast_seed_stack_guard = SeedStackGuard;
