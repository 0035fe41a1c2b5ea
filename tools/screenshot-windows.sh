#!/usr/bin/env bash
# Takes docs/window-windows.png: quorvast.exe's window under Wine, in a Wine desktop of
# its own (which draws the window's frame), on Xvfb. Needs a build by test-windows.sh, and
# Wine's own fonts (fonts-wine: the title bar's buttons are glyphs of its Marlett font,
# which goes into the prefix).
# XVFB_SERVER_NUM picks the X display number; by default xvfb-run takes a free one.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WINDOWS:-build/windows}
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64 LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
export WINEDLLOVERRIDES="mscoree=;mshtml=" BUILD
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
[ -f /usr/share/wine/fonts/marlett.ttf ] ||
  { echo "$0: Wine's fonts are missing: apt-get install fonts-wine" >&2; exit 1; }
xvfb_args=(-a)
if [ -n "${XVFB_SERVER_NUM:-}" ]; then xvfb_args=(-n "$XVFB_SERVER_NUM"); fi
mkdir -p docs
xvfb-run "${xvfb_args[@]}" -s "-screen 0 640x480x24" bash -c '
  set -euo pipefail
  wineboot -i
  # Wine looks for Marlett in the prefix: its title bar draws the buttons with it.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  wine explorer /desktop=quorvast,320x300 "$BUILD/quorvast.exe" &
  sleep 8  # for the window to be drawn; a picture, not a test
  xwd -root -silent | convert xwd:- -crop 320x300+0+0 +repage docs/window-windows.png
  wineserver -k
'
