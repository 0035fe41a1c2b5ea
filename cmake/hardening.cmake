# Hardening, as Debian builds its packages: the stack protector on every function with an
# array or an address taken, probes that keep a large stack frame from jumping over the
# guard page, Intel's control-flow markings (IBT and the shadow stack) on x86, relocations
# made read-only and every symbol bound at start, a position-independent program; and in
# the optimised builds, _FORTIFY_SOURCE (level 3 where the C library has it), which checks
# the sizes of buffers handed to the C library. The sanitized and fuzzing builds go without
# it, as it hides accesses from AddressSanitizer. Included from the top-level
# CMakeLists.txt before any target.
#
# Windows (mingw-w64): the stack protector only. Its guard and failure come from
# src/app/process_start_win32.cpp, not from GCC's libssp, which seeds the guard through
# advapi32, a DLL more at start. The loader's own ASLR (DYNAMIC_BASE, HIGH_ENTROPY_VA) and
# DEP (NX_COMPAT) are binutils' defaults. Control Flow Guard needs compiler and linker
# support that Debian's mingw-w64 (GCC and GNU ld) does not have.
if(MSVC)
  return()
endif()
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

set(QUORVAST_HARDENING_FLAGS -fstack-protector-strong)
if(NOT WIN32)
  list(APPEND QUORVAST_HARDENING_FLAGS -fstack-clash-protection -fcf-protection)
endif()
foreach(flag IN LISTS QUORVAST_HARDENING_FLAGS)
  string(MAKE_C_IDENTIFIER "QUORVAST_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag})
    add_compile_options(${flag})
  endif()
endforeach()

if(WIN32)
  # Every other Windows executable (the tests, the benchmarks' floor) takes libssp's
  # guard, statically.
  add_link_options(-fstack-protector-strong)
  return()
endif()

add_link_options(LINKER:-z,relro LINKER:-z,now)
include(CheckPIESupported)
check_pie_supported()

if(NOT QUORVAST_SANITIZE AND NOT QUORVAST_FUZZ)
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles([[
#include <cstring>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
#error no level 3
#endif
int main() { return 0; }
]] QUORVAST_FORTIFY_3)
  unset(CMAKE_REQUIRED_FLAGS)
  if(QUORVAST_FORTIFY_3)
    set(level 3)
  else()
    set(level 2)
  endif()
  # The compiler may define it already (Ubuntu's does), at another level.
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=${level}>")
endif()
