#!/usr/bin/env bash
# Takes docs/window-windows.png: quorvast.exe's window under Wine, in a Wine desktop of
# its own (which draws the window's frame), on Xvfb. Needs a build by test-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WINDOWS:-build/windows}
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64 LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
export WINEDLLOVERRIDES="mscoree=;mshtml=" BUILD
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
mkdir -p docs
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  set -euo pipefail
  wineboot -i
  wine explorer /desktop=quorvast,320x300 "$BUILD/quorvast.exe" &
  sleep 8  # for the window to be drawn; a picture, not a test
  xwd -root -silent | convert xwd:- -crop 320x300+0+0 +repage docs/window-windows.png
  wineserver -k
'
