#!/bin/sh
# Makes the desktop icon dist/ve2upd.png and the Windows icon
# dist/ve2upd.ico (16, 32 and 48 pixels) from the window icon (ImageMagick).
set -e
cd "$(dirname "$0")/.."
tmp=$(mktemp --suffix=.xpm)
trap 'rm -f "$tmp"' EXIT
grep -v '^//' src/app/gui/ve2icon.xpm >"$tmp"
convert "$tmp" -strip dist/ve2upd.png
convert "$tmp" -strip \( -clone 0 -sample 16x16 \) \( -clone 0 \) \( -clone 0 -sample 48x48 \) -delete 0 dist/ve2upd.ico
