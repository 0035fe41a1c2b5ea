# Cross-building quorvast.exe for 64-bit Windows with Debian's mingw-w64 (the POSIX
# thread model), with the runtime linked in statically so that the executable needs
# no DLL beside it. The tests run under Wine.
#   cmake -S . -B build/win -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVAST_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVAST_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVAST_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVAST_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVAST_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows programs built here run under Wine, the tests included.
find_program(QUORVAST_WINE NAMES wine wine64)
if(QUORVAST_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVAST_WINE})
endif()

# GoogleTest for Windows is built from Debian's source package (googletest).
set(QUORVAST_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, built with the project")
