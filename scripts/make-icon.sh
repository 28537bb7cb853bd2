#!/bin/sh
# Makes the desktop icon dist/ve2upd.png from the window icon (ImageMagick).
set -e
cd "$(dirname "$0")/.."
tmp=$(mktemp --suffix=.xpm)
trap 'rm -f "$tmp"' EXIT
grep -v '^//' src/app/gui/ve2icon.xpm >"$tmp"
convert "$tmp" -strip dist/ve2upd.png
