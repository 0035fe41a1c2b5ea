#!/usr/bin/env bash
# Draws the program's icon (three ragged lines above one straight line) with ImageMagick
# and writes src/app/quorvast.ico with 16, 32 and 48 pixel images.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 48x48 xc:none \
  -fill '#1f5fa8' -draw 'roundrectangle 1,1 46,46 8,8' \
  -fill white \
  -draw 'rectangle 9,9 30,13' -draw 'rectangle 13,17 38,21' -draw 'rectangle 9,25 26,29' \
  -fill '#ffd54a' -draw 'rectangle 6,35 41,40' \
  "$tmp/icon48.png"
for size in 16 32; do convert "$tmp/icon48.png" -resize ${size}x${size} "$tmp/icon$size.png"; done
convert "$tmp/icon16.png" "$tmp/icon32.png" "$tmp/icon48.png" src/app/quorvast.ico
