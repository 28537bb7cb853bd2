#!/usr/bin/env bash
# scripts/installertest.sh [BUILD_DIR]: builds the Windows installer
# ve2upd-VERSION-setup.exe in the cross build BUILD_DIR (that of wintest.sh)
# and proves it under Wine, in a fresh Wine prefix and on a virtual display
# (Xvfb) of its own. The installer and uninstaller run in German unless
# said otherwise:
#   - an older version installed silently (/S) in English: the English
#     Start-menu links, the read-me's to README.txt; then the user's
#     settings and log beside it, then this version over it: settings and
#     log kept, the programs and the read-mes replaced, the English links
#     replaced by the German ones, the read-me's to LIESMICH.txt;
#   - the files in %LOCALAPPDATA%\Programs\ve2upd, the Start-menu links,
#     the .ZRU association under HKCU\Software\Classes (ProgID with its
#     German name, icon and open command) and the entry in the list of
#     installed programs (name, version, uninstall strings, size);
#   - a double-click on a .ZRU in a folder whose name has a blank and an
#     umlaut (ShellExecute, as Explorer does it) opens the window with that
#     package; the Start-menu link opens the window;
#   - the silent uninstall (the entry's QuietUninstallString), in English,
#     leaves the user's VE2_Upd.INF and VE2_Upd.log in the program folder
#     and nothing else of its own: no German link, no file on drive C:, no
#     key in the registry;
#   - through its pages, over another program's claim on .ZRU: the German
#     first page, the last page starts the program, and the uninstaller
#     through its pages (the entry's UninstallString) gives the claim back;
#   - through its pages in English: the English first page and last page,
#     the English links and file type; a silent uninstall in German takes
#     them all away.
# Prints the installer's size. Needs nsis, wine, xvfb and xdotool; the
# sample package comes from ve2sim of the Linux build in $VE2_LINUX_BUILD
# (default: build), without one from a Qt-free ve2sim built here.
set -euo pipefail
cd "$(dirname "$0")/.."
# Wine turns file names into Windows names by the locale's character set:
# without a UTF-8 one it cannot reach "Mein Übungs Paket". Its interface
# language follows each Wine program's locale: C.UTF-8 is English (en-US).
# de_DE.UTF-8 need not be generated: where the C library does not know it,
# Wine takes the language from LC_ALL's name alone, but its file names are
# then ASCII. So only the installers and uninstallers, whose paths are
# plain, run in German, each started with LC_ALL=$german.
readonly english=C.UTF-8 german=de_DE.UTF-8
export LC_ALL=$english
build=${1:-build-win}
linux=${VE2_LINUX_BUILD:-build}

say() { echo "installertest: $*"; }
fail() { echo "installertest: FAILED: $*" >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVE2_WITH_QT=OFF -DVE2_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target setup wintexts
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
setup=$build/ve2upd-$version-setup.exe
[[ -f $setup ]] || fail "the build made no ${setup##*/}"
files=$build/setup-files
say "${setup##*/}: $(stat -c %s "$setup") bytes"

sim=$linux/sim/ve2sim
if [[ ! -x $sim ]]; then
  cmake -S . -B "$build/host" -DVE2_WITH_QT=OFF -DVE2_BUILD_TESTS=OFF -DVE2_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build/host" -j"$(nproc)" --target ve2sim
  sim=$build/host/sim/ve2sim
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ve2installer.XXXXXX")
# Everything Wine makes stays in the scratch folder: its prefix, and what it
# would put into a home (menu entries, caches).
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all HOME=$scratch/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
# No Mono or Gecko to install; no desktop entries made from the links.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$HOME"
log=$scratch/wine.log
xvfb_pid=
# Whatever ends the script: every program of this prefix (all started
# here) and its Wine server, the display, the scratch folder.
cleanup() {
  if [[ -d $WINEPREFIX ]]; then wineserver -k 2>/dev/null || true; fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of its own for every Wine program, from the prefix's first
# start on.
source scripts/xvfb.sh
start_display "$scratch"
wineboot --init >>"$log" 2>&1 || true
wineserver -w

drive_c=$(realpath "$WINEPREFIX/drive_c")
# win_env NAME: the Windows variable NAME as a program sees it.
win_env() { wine cmd /c echo "%$1%" 2>>"$log" | tr -d '\r'; }
# unix_path WINPATH: where WINPATH lies here, below $drive_c.
unix_path() { realpath -m "$(winepath -u "$1" 2>>"$log")"; }
localappdata=$(win_env LOCALAPPDATA)
appdata=$(win_env APPDATA)
[[ $localappdata == ?:\\* && $appdata == ?:\\* ]] || fail "no %LOCALAPPDATA% or %APPDATA% ($localappdata, $appdata)"
progdir="$localappdata\\Programs\\ve2upd"
progdir_u=$(unix_path "$progdir")
smdir="$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\VE2 Update"
smdir_u=$(unix_path "$smdir")
user_settings_u=$(unix_path "$appdata\\ve2upd")
temp_u=$(unix_path "$(win_env TEMP)")

# The test's own things on C:: the installers, batch files, wintexts.exe.
mkdir -p "$drive_c/ve2test"
cp "$setup" "$drive_c/ve2test/"
cp "$build/tests/wintexts.exe" "$drive_c/ve2test/"
# An older version: this one's programs under an older number, with
# read-mes of its own, so that their replacement shows.
mkdir -p "$scratch/old-files"
cp "$files"/* "$scratch/old-files/"
printf 'Ältere Fassung\r\n' >>"$scratch/old-files/LIESMICH.txt"
printf 'Older release\r\n' >>"$scratch/old-files/README.txt"
makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DFILES="$scratch/old-files" \
  -DOUTFILE="$drive_c/ve2test/ve2upd-1.0.0-setup.exe" dist/windows/ve2upd.nsi >>"$log" 2>&1 ||
  fail "makensis of the older version"

# run_bat NAME LINE [LOCALE]: LINE from a batch file through cmd, in LOCALE
# (default: English), which then prints the exit code as Windows reports
# it: in $status (-1 without one). A late kill by Wine would hide it in the
# Linux status.
run_bat() {
  printf '@%s\r\n@echo Exit-Code: %%ERRORLEVEL%%\r\n' "$2" >"$drive_c/ve2test/$1.bat"
  LC_ALL=${3:-$english} wine cmd /c "C:\\ve2test\\$1.bat" >"$scratch/$1.out" 2>>"$log" || true
  bat_status "$1"
}
# bat_status NAME: the exit code run_bat NAME printed, in $status; for a
# run_bat in the background, once it has ended.
bat_status() {
  status=$(tr -d '\r' <"$scratch/$1.out" | sed -n 's/^Exit-Code: \(-\{0,1\}[0-9][0-9]*\)$/\1/p' | tail -n 1)
  [[ -n $status ]] || status=-1
}

# reg_get KEY [NAME]: value NAME of KEY (its default without NAME) in
# $reg_type and $reg_data; false when there is none.
reg_get() {
  local out name=${2:-(Default)}
  if [[ -z ${2:-} ]]; then
    out=$(wine reg query "$1" /ve 2>>"$log" | tr -d '\r') || true
  else
    out=$(wine reg query "$1" /v "$2" 2>>"$log" | tr -d '\r') || true
  fi
  # "    NAME    TYPE    DATA"
  local line
  line=$(awk -v n="$name" 'BEGIN { FS = "    " } $2 == n { print $3 "\t" $4; exit }' <<<"$out")
  [[ -n $line ]] || return 1
  reg_type=${line%%$'\t'*}
  reg_data=${line#*$'\t'}
}
# expect_reg KEY NAME DATA: value NAME (empty: the default) of KEY is the
# string DATA.
expect_reg() {
  reg_get "$1" "$2" || fail "$1: no value ${2:-(Default)}"
  [[ $reg_type == REG_SZ && $reg_data == "$3" ]] || fail "$1 ${2:-(Default)}: $reg_type \"$reg_data\", not \"$3\""
}
# key_exists KEY: Wine's reg lists the key itself.
key_exists() {
  local full=${1/#HKCU\\/HKEY_CURRENT_USER\\}
  full=${full/#HKLM\\/HKEY_LOCAL_MACHINE\\}
  local out
  out=$(wine reg query "$1" 2>>"$log" | tr -d '\r') || true
  grep -qixF "$full" <<<"$out"
}
readonly classes='HKCU\Software\Classes' uninst='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ve2upd'
readonly progid=ve2upd.ZRU

first_line() { head -n 1 "$1" | tr -d '\r'; }

# names LINK FILE: the link LINK in the Start-menu folder holds the path FILE
# (in its local base path, in the ANSI code page; or as UTF-16).
names() {
  local text
  text=$(strings -a "$smdir_u/$1"; strings -a -el "$smdir_u/$1")
  grep -qiF "$2" <<<"$text"
}
# expect_links LANGUAGE: the Start-menu folder holds just the links of an
# installation in LANGUAGE (German or English), the read-me's to the
# read-me of that language. The program's link is judged by opening it.
expect_links() {
  local readme uninstall
  case $1 in
    German) readme=LIESMICH uninstall='VE2 Update deinstallieren' ;;
    English) readme=README uninstall='Uninstall VE2 Update' ;;
    *) fail "expect_links: no language $1" ;;
  esac
  local want have
  want=$(printf '%s\n' "$readme.lnk" "$uninstall.lnk" 'VE2 Update.lnk' | sort | tr '\n' '|')
  have=$(cd "$smdir_u" 2>/dev/null && ls | sort | tr '\n' '|') || true
  [[ $have == "$want" ]] || fail "an installation in $1: the Start menu $smdir holds $have, not $want"
  names "$readme.lnk" "$progdir\\$readme.txt" || fail "$readme.lnk does not name $progdir\\$readme.txt"
  names "$uninstall.lnk" "$progdir\\Deinstallieren.exe" || fail "\"$uninstall.lnk\" does not name the uninstaller"
}

# shown TITLE: what the window whose title holds TITLE shows, in
# $scratch/shown.txt ("ID<TAB>TEXT" lines); false when there is none.
shown() {
  wine 'C:\ve2test\wintexts.exe' "$1" 2>>"$log" | tr -d '\r' >"$scratch/shown.txt" || true
  if [[ ! -s $scratch/shown.txt ]]; then
    # wintexts.exe prints a line in every case: Wine ran nothing. Once more.
    echo "installertest: Wine ran nothing for wintexts.exe; once more" >>"$log"
    wine 'C:\ve2test\wintexts.exe' "$1" 2>>"$log" | tr -d '\r' >"$scratch/shown.txt" || true
  fi
  grep -q '^== ' "$scratch/shown.txt"
}
control() { sed -n "s/^$1\t//p" "$scratch/shown.txt"; }
# wait_shown TITLE [PIECE...]: until that window shows, holding every
# PIECE (at most 30 s).
wait_shown() {
  local title=$1
  shift
  for _ in $(seq 150); do
    shown "$title" && page_holds "$@" && return 0
    sleep 0.2
  done
  return 1
}
# page_holds PIECE...: what shown found holds every PIECE.
page_holds() {
  local piece
  for piece in "$@"; do
    [[ $(cat "$scratch/shown.txt") == *"$piece"* ]] || return 1
  done
}
# keys_to TITLE KEYS...: the keys to the window whose title holds TITLE.
keys_to() {
  local window
  window=$(xdotool search --name "$1" | head -n 1)
  [[ -n $window ]] || fail "no X window titled \"$1\""
  shift
  xdotool windowfocus --sync "$window"
  xdotool key --delay 50 "$@"
}
readonly kMainTitle='VE2 Update - Ver.:' kDateiTxt=1002 kVerTxt=1003

# Until every program of the prefix has ended (Wine's server then ends
# too): the uninstaller goes on in a copy of itself after the one started
# has ended, and a window program ends a while after its window.
settle() { timeout 120 wineserver -w || fail "programs of the prefix still running after 2 minutes"; }

# close_window: Ctrl+Q ends the window program, the only program running.
close_window() {
  keys_to "$kMainTitle" ctrl+q
  for _ in $(seq 150); do
    shown "$kMainTitle" || break
    sleep 0.2
  done
  shown "$kMainTitle" && fail "Ctrl+Q did not close the window"
  settle
}

say "an older version (1.0.0), silently, in English"
run_bat old 'C:\ve2test\ve2upd-1.0.0-setup.exe /S'
[[ $status -eq 0 ]] || fail "the older version's installer ended with $status"
expect_reg "$uninst" DisplayVersion 1.0.0
expect_links English
# The user's settings and log, as the program writes them beside itself.
printf '"COM7"\r\n57600\r\n1\r\n' >"$progdir_u/VE2_Upd.INF"
printf 'Start: 01.03.2026 10:00:00\r\nEnde:  *** Fertig *** \r\n' >"$progdir_u/VE2_Upd.log"
cp "$progdir_u/VE2_Upd.INF" "$progdir_u/VE2_Upd.log" "$scratch/"

say "$version over it, silently, in German"
run_bat setup "C:\\ve2test\\${setup##*/} /S" "$german"
[[ $status -eq 0 ]] || fail "the installer ended with $status"
for f in ve2upd.exe ve2upd-cli.exe LIESMICH.txt README.txt; do
  cmp -s "$files/$f" "$progdir_u/$f" || fail "$progdir\\$f is not the one of $version"
done
[[ -f $progdir_u/Deinstallieren.exe ]] || fail "no uninstaller in $progdir"
cmp -s "$scratch/VE2_Upd.INF" "$progdir_u/VE2_Upd.INF" || fail "the update over the older version changed VE2_Upd.INF"
cmp -s "$scratch/VE2_Upd.log" "$progdir_u/VE2_Upd.log" || fail "the update over the older version changed VE2_Upd.log"
installed=$(cd "$progdir_u" && ls | sort | tr '\n' ' ')
[[ $installed == 'Deinstallieren.exe LIESMICH.txt README.txt VE2_Upd.INF VE2_Upd.log ve2upd-cli.exe ve2upd.exe ' ]] ||
  fail "$progdir holds: $installed"
say "files in $progdir: the programs and the read-mes of $version, the user's settings and log kept"
expect_links German
say "Start menu: the German links in place of the English ones"

exe="$progdir\\ve2upd.exe"
expect_reg "$classes\\.ZRU" '' "$progid"
expect_reg "$classes\\$progid" '' VE2-Update-Paket
expect_reg "$classes\\.ZRU\\OpenWithProgids" "$progid" ''
expect_reg "$classes\\$progid\\DefaultIcon" '' "$exe,0"
expect_reg "$classes\\$progid\\shell\\open\\command" '' "\"$exe\" \"%1\""
expect_reg "$uninst" DisplayName 'VE2 Update'
expect_reg "$uninst" DisplayVersion "$version"
expect_reg "$uninst" DisplayIcon "$exe,0"
expect_reg "$uninst" InstallLocation "$progdir"
expect_reg "$uninst" UninstallString "\"$progdir\\Deinstallieren.exe\""
expect_reg "$uninst" QuietUninstallString "\"$progdir\\Deinstallieren.exe\" /S"
# The size in KiB: at least the programs and the read-me, at most all that
# lies in the folder.
reg_get "$uninst" EstimatedSize || fail "no EstimatedSize"
[[ $reg_type == REG_DWORD ]] || fail "EstimatedSize is a $reg_type"
kib=$((reg_data))
least=$((($(stat -c %s "$progdir_u"/{ve2upd.exe,ve2upd-cli.exe,LIESMICH.txt,README.txt} | paste -sd+)) / 1024))
most=$((($(stat -c %s "$progdir_u"/* | paste -sd+)) / 1024 + 1))
((kib >= least && kib <= most)) || fail "EstimatedSize $kib KiB, not between $least and $most"
say "registry: .ZRU -> $progid (icon, \"…\\ve2upd.exe\" \"%1\"); uninstall entry VE2 Update $version, $kib KiB"

# Wine's HKEY_CLASSES_ROOT is HKLM\Software\Classes alone; Windows lays the
# user's HKCU\Software\Classes over it. For the double-click the
# installer's association, as it stands, is copied there, and taken away
# afterwards.
say "a double-click on the package in \"Mein Übungs Paket\""
reg_get "$classes\\$progid\\shell\\open\\command" || fail "no open command"
open_command=$reg_data
wine reg add 'HKLM\Software\Classes\.ZRU' /ve /d "$progid" /f >>"$log" 2>&1
wine reg add "HKLM\\Software\\Classes\\$progid\\shell\\open\\command" /ve /d "$open_command" /f >>"$log" 2>&1
package_u="$drive_c/Pakete/Mein Übungs Paket"
"$sim" --make-sample "$package_u" >/dev/null
zru=$(cd "$package_u" && ls -- *.ZRU)
pkg_version=$(sed -n 's/^VER,\(.*\)\r$/\1/p' "$package_u/$zru")
# As Explorer does: ShellExecute on the file.
wine start "C:\\Pakete\\Mein Übungs Paket\\$zru" >>"$log" 2>&1
if ! wait_shown "$kMainTitle"; then
  # A box of the program instead of its window: a command line it refused.
  shown 'VE2 Update' && cat "$scratch/shown.txt"
  fail "the double-click on $zru shows no window"
fi
[[ $(control $kDateiTxt) == "$zru" && $(control $kVerTxt) == "$pkg_version" ]] ||
  { cat "$scratch/shown.txt"; fail "the window does not show $zru, version $pkg_version"; }
close_window
wine reg delete 'HKLM\Software\Classes\.ZRU' /f >>"$log" 2>&1
wine reg delete "HKLM\\Software\\Classes\\$progid" /f >>"$log" 2>&1
# The program wrote its settings beside itself, those it had read there.
[[ $(first_line "$progdir_u/VE2_Upd.INF") == '"COM7"' ]] || fail "VE2_Upd.INF in $progdir lost the user's port"
[[ ! -e $user_settings_u ]] || fail "the installed program wrote into $appdata\\ve2upd"
say "the window shows $zru, version $pkg_version; its settings stay in $progdir"

say "the Start-menu link; an uninstall while the program runs"
wine start "$smdir\\VE2 Update.lnk" >>"$log" 2>&1
wait_shown "$kMainTitle" || fail "the link \"VE2 Update\" shows no window"
# Run in place (_?=), the uninstaller's exit code is its own.
run_bat uninstall-running "\"$progdir\\Deinstallieren.exe\" /S _?=$progdir"
[[ $status -eq 2 ]] || fail "the uninstaller ended with $status while the program ran, not 2"
for f in ve2upd.exe ve2upd-cli.exe LIESMICH.txt README.txt Deinstallieren.exe; do
  [[ -f $progdir_u/$f ]] || fail "the uninstaller took $f away while the program ran"
done
if [[ ! -e $smdir_u/VE2\ Update.lnk ]] || ! key_exists "$classes\\$progid" || ! key_exists "$uninst"; then
  fail "the uninstaller took links or keys away while the program ran"
fi
# Through its pages the uninstaller says so, in each language: LANGUAGE,
# LOCALE, its window's title, a piece of its first page, its message.
while IFS='|' read -r language locale title confirm message; do
  run_bat "uninstall-running-$language" "\"$progdir\\Deinstallieren.exe\" _?=$progdir" "$locale" &
  bat_pid=$!
  wait_shown "$title" || fail "the uninstaller in $language shows no page"
  [[ $(cat "$scratch/shown.txt") == *"$confirm"* ]] || { cat "$scratch/shown.txt"; fail "the uninstaller's page in $language"; }
  page_window=$(xdotool search --onlyvisible --name "$title")
  keys_to "$title" Return
  wait_shown "$title" "$message" ||
    { cat "$scratch/shown.txt"; fail "the uninstaller in $language does not say \"$message\""; }
  # The box has the title of the uninstaller's window.
  box=$(xdotool search --onlyvisible --name "$title" | grep -vxF "$page_window" | head -n 1)
  [[ -n $box ]] || fail "no X window for the uninstaller's box"
  xdotool windowfocus --sync "$box" key Return
  wait "$bat_pid" || true
  bat_status "uninstall-running-$language"
  [[ $status -eq 2 ]] || fail "the uninstaller in $language ended with $status while the program ran, not 2"
done <<EOF
English|$english|VE2 Update $version Uninstall|This removes the programs|ve2upd.exe is still running. Please close the program and then uninstall again.
German|$german|Deinstallation von VE2 Update $version|Entfernt werden die Programme|ve2upd.exe läuft noch. Bitte das Programm beenden und dann erneut deinstallieren.
EOF
[[ -f $progdir_u/ve2upd-cli.exe && -e $smdir_u/VE2\ Update.lnk ]] || fail "the uninstaller through its pages took something away while the program ran"
close_window
say "the link opens the window; while it runs, the uninstaller takes nothing away, says so in English and German, and ends with 2"

# The German installation's links go with an uninstaller in English.
say "silent uninstall (QuietUninstallString) in English"
reg_get "$uninst" QuietUninstallString || fail "no QuietUninstallString"
run_bat uninstall "$reg_data"
[[ $status -eq 0 ]] || fail "the uninstaller ended with $status"
settle
left=$(cd "$progdir_u" 2>/dev/null && ls | sort | tr '\n' ' ') || true
[[ $left == 'VE2_Upd.INF VE2_Upd.log ' ]] || fail "after the uninstall $progdir holds: ${left:-nothing}"
cmp -s "$scratch/VE2_Upd.log" "$progdir_u/VE2_Upd.log" || fail "the uninstaller changed VE2_Upd.log"
[[ $(first_line "$progdir_u/VE2_Upd.INF") == '"COM7"' ]] || fail "the uninstaller changed VE2_Upd.INF"
[[ ! -e $smdir_u ]] || fail "the Start-menu folder $smdir is still there"
for key in "$classes\\.ZRU" "$classes\\$progid" "$uninst" 'HKLM\Software\Classes\.ZRU' "HKLM\\Software\\Classes\\$progid"; do
  key_exists "$key" && fail "$key is still there"
done
# Nothing of it anywhere else: no file of its names on C: but the package
# and the test's own; the uninstaller's copy in %TEMP% goes with the next
# start of Windows.
found=$(find "$drive_c" \( -path "$drive_c/ve2test" -o -path "$drive_c/Pakete" -o -path "$temp_u" \) -prune -o \
  \( -iname '*ve2upd*' -o -iname '*VE2 Update*' -o -iname 'Deinstallieren*' -o -iname 'LIESMICH*' -o -iname 'README*' \) -print |
  grep -vxF "$progdir_u" || true)
[[ -z $found ]] || fail "left on C:: $found"
wineboot --restart >>"$log" 2>&1 || true
settle
found=$(find "$temp_u" -type f)
[[ -z $found ]] || fail "left in %TEMP% after a restart: $found"
# The registry as Wine has written it out once its server ended.
found=$(grep -i -e 've2upd' -e '\.zru' -e 'VE2 Update' -e 'Deinstallieren' "$WINEPREFIX"/*.reg || true)
[[ -z $found ]] || fail "left in the registry: $found"
say "uninstalled: only VE2_Upd.INF and VE2_Upd.log stay in $progdir; no link, key or other file"

say "through the pages in German, over another program's claim on .ZRU"
wine reg add "$classes\\.ZRU" /ve /d Fremd.Paket /f >>"$log" 2>&1
LC_ALL=$german wine "C:\\ve2test\\${setup##*/}" >>"$log" 2>&1 &
setup_pid=$!
wait_shown "Installation von" || fail "the installer shows no page"
[[ $(cat "$scratch/shown.txt") == *"$progdir"* ]] || { cat "$scratch/shown.txt"; fail "the first page does not name $progdir"; }
[[ $(cat "$scratch/shown.txt") == *"Administratorrechte sind nicht nötig"* ]] ||
  { cat "$scratch/shown.txt"; fail "the first page is not the German one"; }
keys_to "Installation von" Return
wait_shown "Installation von" "Installation wurde erfolgreich abgeschlossen" "Fertigstellen" ||
  { cat "$scratch/shown.txt"; fail "the installer does not reach its last page"; }
# "ausführen" is ticked: Return ends the installer and starts the program.
keys_to "Installation von" Return
wait_shown "$kMainTitle" || fail "the installer's last page did not start the program"
wait "$setup_pid" || true
close_window
expect_reg "$classes\\.ZRU" '' "$progid"
expect_reg "$uninst" DisplayVersion "$version"
reg_get "$uninst" UninstallString || fail "no UninstallString"
run_bat uninstall-pages "$reg_data" "$german"
wait_shown "Deinstallation von" || fail "the uninstaller shows no page"
keys_to "Deinstallation von" Return
wait_shown "Deinstallation von" "Deinstallation wurde erfolgreich abgeschlossen" ||
  { cat "$scratch/shown.txt"; fail "the uninstaller does not finish"; }
keys_to "Deinstallation von" Return
settle
expect_reg "$classes\\.ZRU" '' Fremd.Paket
for key in "$classes\\.ZRU\\OpenWithProgids" "$classes\\$progid" "$uninst"; do
  key_exists "$key" && fail "$key is still there"
done
[[ ! -e $progdir_u/ve2upd.exe && ! -e $smdir_u ]] || fail "the uninstaller through its pages left the program or its links"
say "the pages install, start the program and uninstall; the other program's claim on .ZRU is back"

say "through the pages in English; a silent uninstall in German"
wine "C:\\ve2test\\${setup##*/}" >>"$log" 2>&1 &
setup_pid=$!
readonly kSetupTitle="VE2 Update $version Setup"
wait_shown "$kSetupTitle" || fail "the installer shows no English page"
[[ $(cat "$scratch/shown.txt") == *"$progdir"* && $(cat "$scratch/shown.txt") == *"no administrator rights are needed"* ]] ||
  { cat "$scratch/shown.txt"; fail "the first page is not the English one naming $progdir"; }
keys_to "$kSetupTitle" Return
wait_shown "$kSetupTitle" "Setup was completed successfully" "Finish" "VE2 Update is set up" ||
  { cat "$scratch/shown.txt"; fail "the installer does not reach its English last page"; }
keys_to "$kSetupTitle" Return
wait_shown "$kMainTitle" || fail "the installer's English last page did not start the program"
wait "$setup_pid" || true
close_window
expect_links English
expect_reg "$classes\\$progid" '' 'VE2 update package'
reg_get "$uninst" QuietUninstallString || fail "no QuietUninstallString"
run_bat uninstall-de "$reg_data" "$german"
[[ $status -eq 0 ]] || fail "the German uninstaller ended with $status"
settle
[[ ! -e $smdir_u ]] || fail "the German uninstaller left the Start-menu folder $smdir: $(ls "$smdir_u")"
left=$(cd "$progdir_u" 2>/dev/null && ls | sort | tr '\n' ' ') || true
[[ $left == 'VE2_Upd.INF VE2_Upd.log ' ]] || fail "after the German uninstall $progdir holds: ${left:-nothing}"
key_exists "$uninst" && fail "$uninst is still there"
say "English pages, links and file type; the German uninstaller takes the English links away"

say "OK: ${setup##*/}, $(stat -c %s "$setup") bytes"
