#!/bin/sh
# Builds the Debian package in the build folder (the working folder), unpacks
# it into a scratch folder, runs the installed programs from there and checks
# what a distribution expects of it: lintian without errors or warnings,
# AppStream data that validates, a desktop entry that validates, a manual
# page in English and in German for every program, the desktop entry and
# AppStream data in both languages, the icon in every size, a changelog and
# AppStream release of this version.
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

for tool in lintian appstreamcli desktop-file-validate file; do
  command -v "$tool" >/dev/null ||
    fail "$tool is not installed (packages lintian, appstream, desktop-file-utils, file)"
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

# A manual page for every program in each language, English where man looks
# without a language and German where it looks for de: each names every
# option that --help names in its language, and the variables that choose
# the language in its ENVIRONMENT section.
for prog in "$root"/usr/bin/*; do
  name=${prog##*/}
  for lang in en de; do
    case $lang in
      en) dir=man1 heading=DESCRIPTION environment=ENVIRONMENT ;;
      de) dir=de/man1 heading=BESCHREIBUNG environment=UMGEBUNG ;;
    esac
    page=$root/usr/share/man/$dir/$name.1.gz
    if [ ! -f "$page" ]; then
      problem "no $lang manual page for $name (usr/share/man/$dir/$name.1.gz)"
      continue
    fi
    gzip -dc "$page" | sed 's/\\-/-/g' >"$scratch/page.$lang"
    grep -qx "\.SH $heading" "$scratch/page.$lang" || problem "usr/share/man/$dir/$name.1.gz is not the $lang page"
    help=$(QT_QPA_PLATFORM=offscreen "$prog" --lang $lang --help 2>/dev/null) ||
      problem "$name --lang $lang --help failed"
    for opt in $(printf '%s\n' "$help" | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
      grep -qE -- "(^|[^a-z-])$opt([^a-z-]|\$)" "$scratch/page.$lang" || problem "$lang manual page of $name lacks $opt"
    done
    awk -v s="$environment" '/^\.SH /{ in_section = ($2 == s) } in_section' "$scratch/page.$lang" >"$scratch/env.$lang"
    for var in LC_ALL LC_MESSAGES LANG; do
      grep -qw "$var" "$scratch/env.$lang" || problem "$lang manual page of $name: $var not in $environment"
    done
  done
  # Both languages tell the same: the same options, none only in one.
  if [ -f "$scratch/page.en" ] && [ -f "$scratch/page.de" ]; then
    for lang in en de; do
      grep -oE -- '--[a-z][a-z-]*' "$scratch/page.$lang" | sort -u >"$scratch/options.$lang"
    done
    only=$(comm -3 "$scratch/options.en" "$scratch/options.de" | tr -d '\t' | tr '\n' ' ')
    [ -z "$only" ] || problem "manual pages of $name: options in one language only: $only"
  fi
  rm -f "$scratch"/page.*
done

# The desktop entry as desktop-file-validate sees it (warnings and hints
# count), English for every language without its own entry, and German for
# German desktops.
if ! desktop-file-validate "$desktop" >"$scratch/desktop.txt" 2>&1 || [ -s "$scratch/desktop.txt" ]; then
  cat "$scratch/desktop.txt" >&2
  problem "desktop-file-validate rejects the desktop entry"
fi
for key in Name GenericName Comment Keywords; do
  plain=$(sed -n "s/^$key=//p" "$desktop")
  [ -n "$plain" ] || continue
  german=$(sed -n "s/^$key\[de\]=//p" "$desktop")
  if [ -z "$german" ]; then
    problem "desktop entry: $key has no $key[de]"
  elif [ "$key" != Name ] && [ "$plain" = "$german" ]; then
    # Only the name is the same in both languages.
    problem "desktop entry: $key says the same as $key[de], so not in English: $plain"
  fi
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
    # Every text in English for every language, and once more in German.
    for tag in name summary p li keyword; do
      plain=$(grep -o "<$tag>" "$mi" | wc -l)
      german=$(grep -o "<$tag xml:lang=\"de\">" "$mi" | wc -l)
      [ "$plain" = "$german" ] || problem "${mi#"$root"/}: $plain <$tag> in English, $german in German"
    done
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
