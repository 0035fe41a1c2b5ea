#!/usr/bin/env bash
# Starts quorvast's window on a virtual X server and saves a PNG of it.
#   tools/screenshot-linux.sh [PROGRAM [PICTURE]]
# PROGRAM defaults to build/ci/quorvast, PICTURE to docs/window-linux.png. Needs Xvfb, xwd,
# xwininfo and ImageMagick's convert, which CI does not install:
#   sudo apt-get install xvfb x11-apps x11-utils imagemagick
# There is no window manager on the virtual server, so the picture shows the window's
# inside without a title bar.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=${1:-build/ci/quorvast}
PICTURE=${2:-docs/window-linux.png}
TITLE="Перевод текста в строку"

for tool in Xvfb xwd xwininfo convert; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (see the comment at the top)" >&2; exit 1; }
done
[ -x "$PROGRAM" ] || { echo "$0: no program at $PROGRAM; build it first" >&2; exit 1; }

# A display number nobody uses.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
Xvfb "$DISPLAY" -screen 0 480x360x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)

# Waits up to 10 seconds for the command "$@" to succeed.
await() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "$0: gave up waiting for: $*" >&2
  return 1
}
await xwininfo -root

LC_ALL=C.UTF-8 "$PROGRAM" &
pids+=($!)

window_id() { xwininfo -root -tree | grep -F "\"$TITLE\"" | awk '{print $1}' | head -n 1; }
has_window() { [ -n "$(window_id)" ]; }
await has_window
id=$(window_id)
await sh -c "xwininfo -id $id | grep -q IsViewable"
sleep 1  # let the first paint reach the server

mkdir -p "$(dirname "$PICTURE")"
xwd -silent -id "$id" | convert xwd:- "png:$PICTURE"
echo "$PICTURE: $(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')"
