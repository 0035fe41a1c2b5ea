#!/usr/bin/env bash
# Cross-builds quorvast.exe and its tests for Windows with mingw-w64 and runs them under
# Wine, in a Wine prefix of its own that is thrown away afterwards, under Xvfb for the
# window test. Wine takes the ANSI code page from the locale: ru_RU.UTF-8 gives 1251.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WINDOWS:-build/windows}
start=$(date +%s)

# The benchmarks' floor program is built too, so that it cannot rot.
cmake -S . -B "$BUILD" -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVAST_WERROR=ON -DQUORVAST_BENCHMARKS=ON
cmake --build "$BUILD"

# quorvast.exe stands alone: it imports system DLLs only.
allowed=" comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll shell32.dll user32.dll "
for dll in $(x86_64-w64-mingw32-objdump -p "$BUILD/quorvast.exe" |
             sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]'); do
  case "$allowed" in
    *" $dll "*) ;;
    *) echo "quorvast.exe needs $dll beside it" >&2; exit 1 ;;
  esac
done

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
  ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
'
echo "Windows build and tests under Wine: $(( $(date +%s) - start )) s"
