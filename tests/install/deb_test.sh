#!/bin/sh
# Builds the Debian package in the build folder (the working folder), unpacks
# it into a scratch folder, runs the installed programs from there and checks
# what a distribution expects of it: lintian without errors or warnings,
# AppStream data that validates, a manual page for every program, the icon
# in every size, a changelog and AppStream release of this version.
# Arguments: the cpack program, the expected version.
set -eu
cpack=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }
# The checks after unpacking all run, so one pass names every problem.
bad=0
problem() { echo "deb_test: $*" >&2; bad=1; }

for tool in lintian appstreamcli file; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (packages lintian, appstream, file)"
done

"$cpack" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb) || fail "no package"
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root

dpkg-deb -f "$deb" Package | grep -qx ve2upd || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libqt6serialport6' || fail "Qt serial port missing from Depends: $depends"
echo "$depends" | grep -q 'libqt6widgets6' || fail "Qt widgets missing from Depends: $depends"

for f in usr/bin/ve2upd usr/bin/ve2upd-cli usr/bin/ve2sim; do
  [ -f "$root/$f" ] || fail "$f not in the package"
done
desktop=$root/usr/share/applications/ve2upd.desktop
grep -qx 'Exec=ve2upd %f' "$desktop" || fail "desktop entry: Exec passes the file"
grep -qx 'MimeType=application/x-ve2-update;' "$desktop" || fail "desktop entry: MimeType"
grep -q 'pattern="\*.ZRU"' "$root/usr/share/mime/packages/ve2upd.xml" || fail "mime type: *.ZRU"
grep -qx 'Icon=ve2upd' "$desktop" || fail "desktop entry: Icon"

out=$("$root/usr/bin/ve2upd-cli" --version) || fail "ve2upd-cli --version failed"
[ "$out" = "ve2upd-cli $version" ] || fail "ve2upd-cli --version said: $out"

# lintian judges the package as Debian would; an override would travel in
# the package, each with its reason.
if ! lintian --fail-on error,warning "$deb" >"$scratch/lintian.txt" 2>&1; then
  grep -E '^[EW]: ' "$scratch/lintian.txt" >&2 || cat "$scratch/lintian.txt" >&2
  problem "lintian reports errors or warnings"
fi

# A manual page for every program, which names every option its --help names.
for prog in "$root"/usr/bin/*; do
  name=${prog##*/}
  page=$root/usr/share/man/man1/$name.1.gz
  if [ ! -f "$page" ]; then
    problem "no manual page for $name (usr/share/man/man1/$name.1.gz)"
    continue
  fi
  gzip -dc "$page" | sed 's/\\-/-/g' >"$scratch/page"
  help=$(QT_QPA_PLATFORM=offscreen "$prog" --help 2>/dev/null) || problem "$name --help failed"
  for opt in $(printf '%s\n' "$help" | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qE -- "(^|[^a-z-])$opt([^a-z-]|\$)" "$scratch/page" || problem "manual page of $name lacks $opt"
  done
done

# The icon the desktop entry names, drawn for every size a desktop asks for.
icon=$(sed -n 's/^Icon=//p' "$desktop")
hicolor=$root/usr/share/icons/hicolor
for size in 32 48 64 128 256; do
  png=$hicolor/${size}x$size/apps/$icon.png
  if [ ! -f "$png" ]; then
    problem "icon $icon missing at $size x $size"
  elif ! file -b "$png" | grep -q "^PNG image data, $size x $size,"; then
    problem "icon at $size x $size is $(file -b "$png")"
  fi
done
[ -f "$hicolor/scalable/apps/$icon.svg" ] || problem "scalable icon $icon.svg missing"

# AppStream data that validates, fits the installed desktop entry and knows
# this release.
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml 2>/dev/null) || true
if [ -z "$metainfo" ]; then
  problem "no AppStream metainfo in usr/share/metainfo"
else
  for mi in $metainfo; do
    appstreamcli validate --no-net "$mi" >"$scratch/appstream.txt" 2>&1 ||
      { cat "$scratch/appstream.txt" >&2; problem "appstreamcli rejects ${mi#"$root"/}"; }
    newest=$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$mi" | head -n 1)
    [ "$newest" = "$version" ] || problem "${mi#"$root"/}: newest release is '$newest', not $version"
  done
  appstreamcli validate-tree --no-net "$root" >"$scratch/appstream.txt" 2>&1 ||
    { cat "$scratch/appstream.txt" >&2; problem "appstreamcli rejects the installed tree (desktop entry, icons)"; }
fi

newest=$(gzip -dc "$root/usr/share/doc/ve2upd/changelog.gz" 2>/dev/null | sed -n '1s/^ve2upd (\([^)]*\)).*/\1/p') || true
[ "$newest" = "$version" ] || problem "changelog: newest entry is '$newest', not $version"

[ "$bad" = 0 ] || fail "$(basename "$deb") has the problems above"
echo "deb_test: $(basename "$deb") fine"
