#!/bin/sh
# Builds the Debian package in the build folder (the working folder), unpacks
# it into a scratch folder and runs the installed programs from there.
# Arguments: the cpack program, the expected version.
set -eu
cpack=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }

"$cpack" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb) || fail "no package"
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root

dpkg-deb -f "$deb" Package | grep -qx ve2upd || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libqt6serialport6' || fail "Qt serial port missing from Depends: $depends"
echo "$depends" | grep -q 'libqt6widgets6' || fail "Qt widgets missing from Depends: $depends"

for f in usr/bin/ve2upd usr/bin/ve2upd-cli usr/bin/ve2sim usr/share/icons/hicolor/32x32/apps/ve2upd.png; do
  [ -f "$root/$f" ] || fail "$f not in the package"
done
desktop=$root/usr/share/applications/ve2upd.desktop
grep -qx 'Exec=ve2upd %f' "$desktop" || fail "desktop entry: Exec passes the file"
grep -qx 'MimeType=application/x-ve2-update;' "$desktop" || fail "desktop entry: MimeType"
grep -q 'pattern="\*.ZRU"' "$root/usr/share/mime/packages/ve2upd.xml" || fail "mime type: *.ZRU"
grep -qx 'Icon=ve2upd' "$desktop" || fail "desktop entry: Icon"

out=$("$root/usr/bin/ve2upd-cli" --version) || fail "ve2upd-cli --version failed"
[ "$out" = "ve2upd-cli $version" ] || fail "ve2upd-cli --version said: $out"
echo "deb_test: $(basename "$deb") fine"
