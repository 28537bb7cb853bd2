#!/bin/sh
# Remakes the icons in dist/:
#   ve2upd.png (32 pixels) and the Windows icon ve2upd.ico (16, 32 and 48
#   pixels) from the window icon's pixels (ImageMagick), which are sharper at
#   those sizes than the drawing;
#   icons/ve2upd-N.png for the larger desktop sizes from the drawing
#   icons/ve2upd.svg (rsvg-convert, package librsvg2-bin).
set -e
cd "$(dirname "$0")/.."
tmp=$(mktemp --suffix=.xpm)
trap 'rm -f "$tmp"' EXIT
grep -v '^//' src/app/gui/ve2icon.xpm >"$tmp"
convert "$tmp" -strip dist/ve2upd.png
convert "$tmp" -strip \( -clone 0 -sample 16x16 \) \( -clone 0 \) \( -clone 0 -sample 48x48 \) -delete 0 dist/ve2upd.ico
for size in 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" dist/icons/ve2upd.svg -o "dist/icons/ve2upd-$size.png"
done
