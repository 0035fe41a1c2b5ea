#!/usr/bin/env bash
# Cross-builds quorvast.exe and its tests for Windows with mingw-w64 and runs them under
# Wine, in a Wine prefix of its own that is thrown away afterwards, under Xvfb for the
# window test. Wine takes the ANSI code page from the locale: ru_RU.UTF-8 gives 1251.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WINDOWS:-build/windows}
start=$(date +%s)

# The benchmarks' floor program is built too, so that it cannot rot. The tests are switched
# on explicitly: a folder configured once without them keeps that in its cache.
cmake -S . -B "$BUILD" -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVAST_WERROR=ON -DQUORVAST_TESTS=ON \
  -DQUORVAST_BENCHMARKS=ON
cmake --build "$BUILD"

# quorvast.exe stands alone: it imports system DLLs only, and at start only kernel32 and
# the C runtime; the window's DLLs are delay-loaded (cmake/delay_imports.cmake).
allowed=" kernel32.dll msvcrt.dll "
for dll in $(x86_64-w64-mingw32-objdump -p "$BUILD/quorvast.exe" |
             sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]'); do
  case "$allowed" in
    *" $dll "*) ;;
    *) echo "quorvast.exe needs $dll at start" >&2; exit 1 ;;
  esac
done

# Its hardening (cmake/hardening.cmake): ASLR with a 64-bit base and DEP, which binutils
# sets by default, and the stack protector, whose failure protected functions call.
headers=$(x86_64-w64-mingw32-objdump -p "$BUILD/quorvast.exe")
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  grep -qw "$flag" <<<"$headers" || { echo "quorvast.exe is not marked $flag" >&2; exit 1; }
done
# (grep -c reads the whole listing: -q would end objdump early, which pipefail reports.)
x86_64-w64-mingw32-objdump -d "$BUILD/quorvast.exe" | grep -c 'call .*<__stack_chk_fail>' >/dev/null ||
  { echo "quorvast.exe has no function with the stack protector" >&2; exit 1; }

WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64 LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
# No Mono or Gecko: nothing here needs them, and Wine would offer to download them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export BUILD
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
# Everything Wine runs, its desktop made by wineboot included, sees the same X display.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  wineserver -p  # one server for the whole run, ended by the trap
  wineboot -i
  ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$(nproc)"
  # The program tests again with the scalar kernel: Wine passes QUORVAST_KERNEL on.
  QUORVAST_KERNEL=scalar ctest --test-dir "$BUILD" --output-on-failure --no-tests=error \
    -L "^app_tests$"
  # Command-line mode loads none of the window DLLs, whether it converts or fails.
  exe=$(realpath "$BUILD/quorvast.exe")
  dir=$(mktemp -d)
  printf "a {\r\n  color: red;\r\n}\r\n" >"$dir/a.css"
  for arg in a.css missing.css; do
    (cd "$dir" && WINEDEBUG=+loaddll wine "$exe" "$arg" >/dev/null 2>"$dir/log" || true)
    if grep -iE "(user32|gdi32|comdlg32|comctl32|shell32)\.dll" "$dir/log"; then
      echo "quorvast.exe $arg loaded a window DLL" >&2
      exit 1
    fi
  done
  [ "$(cat "$dir/a.css")" = "a {color: red;}" ] || { echo "quorvast.exe did not convert a.css" >&2; exit 1; }
  rm -rf "$dir"
'
echo "Windows build and tests under Wine: $(( $(date +%s) - start )) s"
