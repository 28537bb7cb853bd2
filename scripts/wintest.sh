#!/usr/bin/env bash
# scripts/wintest.sh [BUILD_DIR]: cross-builds ve2tests.exe, ve2upd-cli.exe
# and ve2upd.exe for 64-bit Windows with MinGW-w64 into BUILD_DIR, checks
# that they need only Windows' own DLLs, packs ve2upd-VERSION-win64.zip and
# checks what it holds, and tests them under Wine, from a folder named
# "Übungen" (a program folder with an umlaut, as under a German user's
# profile):
#   - the unit suite;
#   - a whole update of the sample package against ve2sim through COM5 (the
#     Wine prefix's dosdevices/com5 linked to ve2sim's pseudo-terminal) and
#     over tcp:127.0.0.1:PORT against ve2sim --tcp, each compared with
#     ve2sim --compare;
#   - Ctrl-C in an update, then a new start that completes it; Ctrl-C
#     once and twice in a connect that does not come ends the program at
#     once with 130; Ctrl-C again and again while the program ends never
#     crashes it;
#   - a device that stops answering (in German, and in English, the
#     language of Wine's interface, without --lang), and an interface that
#     goes away: the code and lines of the Linux program;
#   - ve2upd.exe on a virtual X display (Xvfb): the window shows the
#     package's version, a whole update started with the Return key
#     completes (the device compared); Return after it starts nothing, Tab
#     to "Start Update" and Return start the next, whose end takes away
#     the question "Update läuft" left open; Ctrl+Q ends the program;
#     at the wire's speed the device takes blocks while the question
#     "Update läuft" and the menu stay open, and a session end is refused,
#     until the update completes; once it has, a session end ends the
#     program with its settings written; a tcp: port typed into the options
#     serves a whole update and is kept; a device that stops answering
#     gives the error box with its code;
#   - the installer (scripts/installertest.sh).
# The programs run with --lang de unless said otherwise. Every Wine program
# runs on a virtual display of its own (Xvfb). Any failed step ends the run
# with a line that names it. The script signals and stops only what it
# started, by process id; two runs with different BUILD_DIRs may run side by
# side.
# ve2sim and the Linux ve2upd-cli come from the Linux build in
# $VE2_LINUX_BUILD (default: build); without one, a Qt-free ve2sim is built
# into BUILD_DIR/host and the Windows lines are checked on their own.
set -eEuo pipefail
cd "$(dirname "$0")/.."
# Any step that fails ends the run, and says so.
trap 'echo "wintest: FAILED: line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR
# Wine turns file names into Windows names by the locale's character set:
# without a UTF-8 one (a new machine's root shell has no LANG) it cannot
# reach a folder named "Übungen".
export LC_ALL=C.UTF-8
build=${1:-build-win}
linux=${VE2_LINUX_BUILD:-build}
# One absolute path for everything below, whichever was given.
mkdir -p "$build"
build=$(cd "$build" && pwd)

say() { echo "wintest: $*"; }
fail() { echo "wintest: FAILED: $*" >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVE2_WITH_QT=OFF -DVE2_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target ve2tests ve2upd-cli ve2upd wintexts endsession
# Without the debugging information that the build keeps.
x86_64-w64-mingw32-strip -o "$build/ve2upd-cli.exe" "$build/src/app/cli/ve2upd-cli.exe"
x86_64-w64-mingw32-strip -o "$build/ve2upd.exe" "$build/src/app/win32/ve2upd.exe"

# Nothing but Windows' own DLLs may be needed.
for exe in ve2upd-cli.exe ve2upd.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$build/$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    case $dll in
      kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | advapi32.dll | ws2_32.dll | setupapi.dll | \
        shell32.dll | msvcrt.dll | api-ms-win-crt-*.dll) ;;
      *) fail "$exe needs $dll" ;;
    esac
  done
  say "$exe: $(stat -c %s "$build/$exe") bytes, needs only" $dlls
done

# The user's zip: one folder with the programs, stripped, and the read-me.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
top=ve2upd-$version-win64
zip=$(cd "$build" && pwd)/$top.zip
rm -f "$zip"
out=$( (cd "$build" && cpack -G ZIP) 2>&1) || { echo "$out" >&2; fail "cpack -G ZIP"; }
[[ -f $zip ]] || { echo "$out" >&2; fail "cpack made no ${zip##*/}"; }
packed=(ve2upd.exe ve2upd-cli.exe LIESMICH.txt README.txt)
want=$(printf "$top/%s\n" "${packed[@]}" | sort)
have=$(cmake -E tar tf "$zip" | sed '/\/$/d' | sort)
[[ $have == "$want" ]] || { printf '%s\n' "$have" >&2; fail "${zip##*/} should hold just ${packed[*]}"; }
unpacked="$build/zip-check"
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
sizes=
for exe in ve2upd.exe ve2upd-cli.exe; do
  x86_64-w64-mingw32-objdump -h "$unpacked/$top/$exe" | grep -q '\.debug_' && fail "$exe in the zip is not stripped"
  sizes+="${sizes:+, }$exe $(stat -c %s "$unpacked/$top/$exe") bytes"
done
rm -rf "$unpacked"
say "${zip##*/}: $(stat -c %s "$zip") bytes ($sizes)"

sim=$linux/sim/ve2sim
linux_cli=$linux/src/app/cli/ve2upd-cli
if [[ ! -x $sim ]]; then
  cmake -S . -B "$build/host" -DVE2_WITH_QT=OFF -DVE2_BUILD_TESTS=OFF -DVE2_BUILD_BENCH=OFF
  cmake --build "$build/host" -j"$(nproc)" --target ve2sim
  sim=$build/host/sim/ve2sim
fi
sim=$(cd "$(dirname "$sim")" && pwd)/ve2sim
[[ -x $linux_cli ]] && linux_cli=$(cd "$(dirname "$linux_cli")" && pwd)/ve2upd-cli || linux_cli=

run="$build/Übungen"
mkdir -p "$run"
cp "$build/tests/ve2tests.exe" "$build/tests/wintexts.exe" "$build/tests/endsession.exe" "$build/ve2upd-cli.exe" \
  "$build/ve2upd.exe" "$run/"
run=$(cd "$run" && pwd)

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ve2wintest.XXXXXX")
# Whatever ends the script: the simulated device, the window, Wine's server
# and the display stopped, the scratch folder removed.
sim_pid=
stop_sim() {
  if [[ -n $sim_pid ]]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
gui_pid= xvfb_pid=
stop_gui() {
  if [[ -n $gui_pid ]]; then
    kill -TERM "$gui_pid" 2>/dev/null || true
    wait "$gui_pid" 2>/dev/null || true
    gui_pid=
  fi
}
wineserver_pid=
stop_wine() {
  wineserver -k 2>/dev/null || true
  wait "$wineserver_pid" 2>/dev/null || true
}
listener_pid=
trap 'stop_sim; stop_gui; stop_wine; [[ -z $listener_pid ]] || kill "$listener_pid" 2>/dev/null;
  [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$scratch"; rm -f "$WINEPREFIX/dosdevices/com5" "$run"/*.bat' EXIT

# A virtual display of its own, for every Wine program from the first on.
# There is no window manager: Wine then waits up to two seconds for one
# whenever a window is hidden, which only slows the closing of boxes.
source scripts/xvfb.sh
start_display "$scratch"

# Wine's first start sets up its prefix and reports on that on stderr; the
# tests' own output stays untouched.
wineboot --init >/dev/null 2>&1 || true

# COM5 as a user would configure it, so that Wine lists it among the
# system's ports from its next start on; the link itself is made below.
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$scratch/port" /f >/dev/null 2>&1
wineserver -w
# One Wine server for every run below, its output kept aside: it takes the
# pseudo-terminal behind COM5 for its controlling terminal, and on the
# hang-up when ve2sim closes it, it lists every object it holds on stderr.
wineserver -f -p >"$scratch/wineserver.log" 2>&1 &
wineserver_pid=$!

# A program whose exit code counts runs through a batch file that prints
# the code as Windows reports it: on a busy machine Wine once killed an
# ending program after its last line, and the Linux status of that kill
# (137) hid the code.
# as_bat NAME COMMAND...: $run/NAME.bat for COMMAND (no %, no quotes).
as_bat() {
  local name=$1
  shift
  printf '@%s\r\n@echo Exit-Code: %%ERRORLEVEL%%\r\n' "$*" >"$run/$name.bat"
}
# take_code FILE: the exit code that FILE's last line gives, in $status
# (-1 without one), that line taken off; Windows' CR LF made LF.
take_code() {
  sed -i 's/\r$//' "$1"
  status=$(sed -n '$s/^Exit-Code: \(-\{0,1\}[0-9][0-9]*\)$/\1/p' "$1")
  if [[ -n $status ]]; then sed -i '$d' "$1"; else status=-1; fi
}

say "unit suite"
as_bat unit ve2tests.exe
(cd "$run" && wine cmd /c unit.bat) >"$scratch/unit.out" 2>&1 || true
take_code "$scratch/unit.out"
cat "$scratch/unit.out"
[[ $status -eq 0 ]] || fail "the unit suite ended with $status"

serial=1234
# A fresh package each run: nothing left from an earlier one counts.
rm -rf "$run/Paket"
"$sim" --make-sample "$run/Paket" --serial "$serial" >/dev/null
ln -sfn "$scratch/port" "$WINEPREFIX/dosdevices/com5"

# start_sim ARGS...: ve2sim with a fresh device; its first line (the
# terminal's path or tcp:127.0.0.1:PORT) in $sim_first.
start_sim() {
  rm -f "$scratch/report.txt" "$scratch/sim.out"
  "$sim" --serial "$serial" --report "$scratch/report.txt" "$@" >"$scratch/sim.out" 2>"$scratch/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do
    [[ -s $scratch/sim.out ]] && break
    kill -0 "$sim_pid" 2>/dev/null || fail "ve2sim ended early: $(cat "$scratch/sim.err")"
    sleep 0.05
  done
  sim_first=$(head -n 1 "$scratch/sim.out")
  [[ -n $sim_first ]] || fail "ve2sim did not come up"
}

# Wine's interface language is English (en-US): the programs speak German,
# as the checks below read them, with --lang de; one run below checks the
# English that they choose by that language without it.
win_lang="--lang de"

# win_cli NAME ARGS...: ve2upd-cli.exe from the run folder, in $win_lang;
# output in $scratch/NAME.out, exit code in $status, seconds in $seconds.
win_cli() {
  local name=$1
  shift
  local t0
  t0=$(date +%s%N)
  as_bat "$name" ve2upd-cli.exe --dir Paket $win_lang "$@"
  local wine_status=0
  (cd "$run" && wine cmd /c "$name.bat") >"$scratch/$name.out" 2>"$scratch/$name.err" || wine_status=$?
  if [[ ! -s $scratch/$name.out ]]; then
    # Not a line, not even cmd's exit code: Wine started nothing (seen once
    # on a machine busy with a second run's build). Our program prints its
    # first line before it opens anything, so nothing was sent: once more.
    say "$name: Wine ran nothing (status $wine_status: $(head -c 300 "$scratch/$name.err")); once more"
    echo "ve2upd-cli.exe $name" >>"$scratch/reruns"
    (cd "$run" && wine cmd /c "$name.bat") >"$scratch/$name.out" 2>"$scratch/$name.err" || true
  fi
  local ms=$((($(date +%s%N) - t0) / 1000000))
  seconds=$((ms / 1000)).$((ms % 1000 / 100))
  take_code "$scratch/$name.out"
}

# whole_update NAME SIM_ARGS...: a whole update, the device compared.
whole_update() {
  local name=$1
  shift
  start_sim "$@"
  local port=COM5
  [[ $sim_first == tcp:* ]] && port=$sim_first
  win_cli "$name" --port "$port"
  stop_sim
  [[ $status -eq 0 ]] || { cat "$scratch/$name.out" "$scratch/$name.err"; fail "update through $port ended with $status"; }
  tail -n 1 "$scratch/$name.out" | grep -q '^ \*\*\* Fertig \*\*\* ' || fail "no result line through $port"
  "$sim" --compare "$run/Paket" "$scratch/report.txt" || fail "the device differs after the update through $port"
  say "update through $port: OK in $seconds s, the device holds what the package describes"
}

# Judged by the lines it prints, not by a status that a late kill would hide.
(cd "$run" && wine ./ve2upd-cli.exe --list-ports) | tr -d '\r' >"$scratch/ports.out" || true
grep -q '^COM5\b' "$scratch/ports.out" || { cat "$scratch/ports.out"; fail "--list-ports does not list COM5"; }
say "--list-ports lists COM5"

whole_update com --link "$scratch/port"
whole_update tcp --tcp 0

# start_marked NAME ARGS...: ve2upd-cli.exe ARGS in the background through
# NAME.bat, output in $scratch/NAME.out; cmd's process in $cmd_pid. Wine
# starts a Windows program as a process of its own, no child of cmd's, so
# the program's process is found by a mark in its environment that only
# this run gives (find_marked), never by its name: another run on the
# machine has programs of the same name.
mark_count=0
start_marked() {
  local name=$1
  shift
  as_bat "$name" ve2upd-cli.exe "$@"
  mark_count=$((mark_count + 1))
  mark="$$-$mark_count-$RANDOM"
  (cd "$run" && VE2_WINTEST_MARK=$mark exec wine cmd /c "$name.bat") >"$scratch/$name.out" 2>"$scratch/$name.err" &
  cmd_pid=$!
  cli_pid=
}
# find_marked: the process of the program that start_marked started, in
# $cli_pid once it runs.
find_marked() {
  local p
  [[ -z $cli_pid ]] || kill -0 "$cli_pid" 2>/dev/null || cli_pid=
  [[ -z $cli_pid ]] || return 0
  for p in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$p/cmdline" | grep -qi 've2upd-cli\.exe' || continue
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "VE2_WINTEST_MARK=$mark" || continue
    cli_pid=${p#/proc/}
    return 0
  done
  return 1
}

# await_connecting NAME: until the program that start_marked NAME started
# runs and has named its port, so that it is in its connect.
await_connecting() {
  for _ in $(seq 300); do
    find_marked && grep -q '^ComPort Nr.:' "$scratch/$1.out" && break
    kill -0 "$cmd_pid" 2>/dev/null || break
    sleep 0.05
  done
  [[ -n $cli_pid ]] || { cat "$scratch/$1.out"; fail "$1: ve2upd-cli.exe not found running"; }
}

say "Ctrl-C in the KPU image, then a new start"
start_sim --link "$scratch/port"
start_marked cut --dir Paket $win_lang --port COM5
for _ in $(seq 600); do
  find_marked && grep -q '^Update KPU' "$scratch/cut.out" && break
  kill -0 "$cmd_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n $cli_pid ]] || { cat "$scratch/cut.out" "$scratch/cut.err"; fail "Ctrl-C: ve2upd-cli.exe not found running"; }
# Wine hands SIGINT to the console's control handler, as Windows does Ctrl-C.
kill -INT "$cli_pid" 2>/dev/null || true
wait "$cmd_pid" || true
take_code "$scratch/cut.out"
[[ $status -eq 130 ]] || { cat "$scratch/cut.out"; fail "Ctrl-C: exit code $status, not 130"; }
tail -n 1 "$scratch/cut.out" | grep -qx 'Update abgebrochen. Ein neuer Start des Updates schließt es ab.' ||
  { cat "$scratch/cut.out"; fail "Ctrl-C: not the line of an update cut off"; }
win_cli resumed --port COM5
stop_sim
[[ $status -eq 0 ]] || { cat "$scratch/resumed.out"; fail "the run after Ctrl-C ended with $status"; }
"$sim" --compare "$run/Paket" "$scratch/report.txt" || fail "the device differs after the run after Ctrl-C"
say "Ctrl-C: 130, and the next run completes the update"

# A listener whose queue is full (perl-base, on every Debian): a connect to
# it waits for the connect's limit of 3 s.
perl -MIO::Socket::INET -e '
  $l = IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1:0") or die "listen: $!";
  @f = map { IO::Socket::INET->new(PeerAddr => "127.0.0.1:" . $l->sockport, Blocking => 0) } 1 .. 4;
  $| = 1; print $l->sockport, "\n"; sleep 3600' >"$scratch/listener" &
listener_pid=$!
for _ in $(seq 100); do
  [[ -s $scratch/listener ]] && break
  sleep 0.05
done
[[ -s $scratch/listener ]] || fail "the full listener did not come up"
full=tcp:127.0.0.1:$(head -n 1 "$scratch/listener")

# Ctrl-C in the connect, once and twice: the program ends at once with 130
# (the connect alone would take 3 s).
say "Ctrl-C during a connect that does not come"
for signals in 1 2; do
  start_marked "connect-$signals" --dir Paket $win_lang --port "$full"
  await_connecting "connect-$signals"
  sleep 0.5  # inside the connect
  kill -INT "$cli_pid"
  if ((signals == 2)); then
    sleep 0.1
    kill -INT "$cli_pid" 2>/dev/null || true
  fi
  t0=$(date +%s%N)
  wait "$cmd_pid" || true
  ms=$((($(date +%s%N) - t0) / 1000000))
  take_code "$scratch/connect-$signals.out"
  [[ $status -eq 130 ]] || { cat "$scratch/connect-$signals.out"; fail "Ctrl-C ($signals) in the connect: exit code $status, not 130"; }
  ((ms < 1500)) || fail "Ctrl-C ($signals) in the connect: the program ended $ms ms later"
  say "Ctrl-C ×$signals in the connect: 130 after $ms ms"
done

# Ctrl-C again and again, from the connect on until the program has ended:
# the first ends the connect and the program begins to end, the next ones
# reach the handler, on a thread of its own, while main takes down what it
# holds, and end the program at once. It must end with 130 every time,
# never with a crash.
say "Ctrl-C while the program ends"
for round in 1 2 3 4 5; do
  start_marked "ending-$round" --dir Paket $win_lang --port "$full"
  await_connecting "ending-$round"
  signals=0
  while kill -INT "$cli_pid" 2>/dev/null; do
    signals=$((signals + 1))
    sleep 0.005
  done
  wait "$cmd_pid" || true
  take_code "$scratch/ending-$round.out"
  [[ $status -eq 130 ]] ||
    { cat "$scratch/ending-$round.out" "$scratch/ending-$round.err"; fail "Ctrl-C while ending: exit code $status, not 130"; }
  say "round $round: $signals Ctrl-C until the program had ended, exit code $status"
done
kill "$listener_pid" 2>/dev/null || true
wait "$listener_pid" 2>/dev/null || true
listener_pid=

# The lines of a failed run from the error on, the port's name as PORT.
error_lines() { sed -n '/^\(Fehler beim Update\|Update failed\) (/,$p' "$1" | sed "s|$2|PORT|"; }

# failed_run NAME EXPECTED SIM_ARGS...: an update that fails through COM5
# with status 1 and, from its error on, the lines EXPECTED, which must also
# be those of the Linux program against the same device.
failed_run() {
  local name=$1 expected=$2
  shift 2
  start_sim --link "$scratch/port" "$@"
  win_cli "$name" --port COM5
  stop_sim
  [[ $status -eq 1 ]] || { cat "$scratch/$name.out"; fail "$name: status $status, not 1"; }
  [[ $(error_lines "$scratch/$name.out" COM5) == "$expected" ]] ||
    { cat "$scratch/$name.out"; fail "$name: not the lines expected"; }
  [[ -n $linux_cli ]] || return 0
  start_sim --link "$scratch/port" "$@"
  status=0
  # In the language of the Windows run: German, or English without --lang.
  local linux_lang=de
  [[ -n $win_lang ]] || linux_lang=en
  "$linux_cli" --dir "$run/Paket" --port "$scratch/port" --lang $linux_lang >"$scratch/$name-linux.out" 2>&1 || status=$?
  stop_sim
  [[ $status -eq 1 ]] || fail "$name: the Linux program ended with $status"
  # Every line but the update file's path, with the port's name as PORT and
  # the progress lines without their times.
  local times='s/^\(\[[= ]*\] *[0-9]*%\).*/\1/'
  grep -v '^\(Update-Datei\|Update file\): ' "$scratch/$name.out" | sed "s|COM5|PORT|; $times" >"$scratch/win.lines"
  grep -v '^\(Update-Datei\|Update file\): ' "$scratch/$name-linux.out" | sed "s|$scratch/port|PORT|; $times" >"$scratch/linux.lines"
  diff -u "$scratch/linux.lines" "$scratch/win.lines" || fail "$name: the lines differ from the Linux program's"
}

say "a device that stops answering"
failed_run noanswer $'Fehler beim Update (21102)\nSeriennummer lesen\nRead Serial Number:\nkeine Antwort von der Zentrale\nDie Zentrale bleibt in ihren Bootloadern: bitte das Update erneut starten, dann wird es abgeschlossen.\n Fehler beim Update ' \
  --fault KpuReadSerial1:0:noanswer
say "a device that stops answering, in English (Wine's interface language)"
win_lang=
failed_run noanswer-en $'Update failed (21102)\nReading the serial number\nRead serial number:\nno answer from the command station\nThe command station stays in its boot loaders: please start the update again, then it will be completed.\n Update failed ' \
  --fault KpuReadSerial1:0:noanswer
win_lang="--lang de"
say "an interface that goes away"
failed_run vanish $'Fehler beim Update (102)\nUpdate SPU\n\nkeine Antwort von der Zentrale\nVerbindung zum ComPort verloren: PORT\nBitte das LocoNet-Interface wieder anschließen und das Update erneut starten; bis dahin bleibt die Zentrale in ihren Bootloadern.\n Fehler beim Update ' \
  --vanish-after 450

# The check of the line, as on Linux: against the device, and against an
# interface whose command station is off.
say "ve2upd-cli.exe --probe"
start_sim --link "$scratch/port"
win_cli probe --port COM5 --probe
stop_sim
[[ $status -eq 0 ]] || { cat "$scratch/probe.out"; fail "--probe against the device ended with $status"; }
grep -qx 'Echo vom LocoNet-Interface: ja' "$scratch/probe.out" && grep -q '^Antwort der Zentrale: ja' "$scratch/probe.out" ||
  { cat "$scratch/probe.out"; fail "--probe does not report the device's answer"; }
start_sim --link "$scratch/port" --device-off
win_cli probe-off --port COM5 --probe
stop_sim
[[ $status -eq 1 ]] || { cat "$scratch/probe-off.out"; fail "--probe against a switched-off device ended with $status"; }
grep -qx 'Antwort der Zentrale: nein' "$scratch/probe-off.out" || { cat "$scratch/probe-off.out"; fail "--probe saw an answer"; }
say "ve2upd-cli.exe --probe: 0 against the device, 1 when it is off"

# The window program on the virtual display, driven by the keyboard as a
# user without a mouse would; what it shows is read with wintexts.exe
# (Wine's controls are no X windows).
pkg_version=$(sed -n 's/^VER,\(.*\)\r$/\1/p' "$run"/Paket/*.ZRU)
printf '"COM5"\r\n115200\r\n' >"$run/Paket/VE2_Upd.INF"

# shown TITLE: what the window whose title holds TITLE shows, in
# $scratch/shown.txt ("ID<TAB>TEXT" lines); false when there is none. Told
# by the title line, not the exit code, which a late kill by Wine would hide.
shown() {
  (cd "$run" && wine ./wintexts.exe "$1") 2>/dev/null | tr -d '\r' >"$scratch/shown.txt" || true
  if [[ ! -s $scratch/shown.txt ]]; then
    # wintexts.exe prints a line in every case: Wine ran nothing (seen on
    # a machine busy with a second run). Once more, and counted.
    echo "wintexts.exe $1" >>"$scratch/reruns"
    (cd "$run" && wine ./wintexts.exe "$1") 2>/dev/null | tr -d '\r' >"$scratch/shown.txt" || true
  fi
  grep -q '^== ' "$scratch/shown.txt"
}
# control ID: the text of control ID in $scratch/shown.txt.
control() { sed -n "s/^$1\t//p" "$scratch/shown.txt"; }
readonly kMainTitle='VE2 Update - Ver.:' kErrorTitle='Fehler beim Update' kQuestionTitle='Update läuft'
readonly kDateiTxt=1002 kVerTxt=1003 kComPortNrTxt=1007 kInfoTxt=1009 kProzTxt=1011 kUpdateBut=1013 kBoxText=1302 \
  kBoxDetails=1303 kReportTxt=1305 kGoOnBut=2

# What ve2sim --verbose has seen on the wire: the program's messages, and
# among them the writes of a block or a data-flash page.
sent_count() { grep -c ' > ' "$scratch/sim.err" || true; }
block_count() { grep -cE ' (Kpu|Spu)Write(Block|Page)$' "$scratch/sim.err" || true; }

# start_gui NAME: ve2upd.exe on the display with the keyboard focus on its
# window, once that window shows.
start_gui() {
  as_bat gui ve2upd.exe --dir Paket $win_lang
  (cd "$run" && exec wine cmd /c gui.bat) >"$scratch/$1.out" 2>&1 &
  gui_pid=$!
  for _ in $(seq 300); do
    shown "$kMainTitle" && break
    kill -0 "$gui_pid" 2>/dev/null || fail "$1: ve2upd.exe ended early: $(cat "$scratch/$1.out")"
    sleep 0.1
  done
  shown "$kMainTitle" || fail "$1: the window did not show"
  window=$(xdotool search --name "$kMainTitle" | head -n 1)
  [[ -n $window ]] || fail "$1: no X window for the program's window"
  xdotool windowfocus --sync "$window"
}
keys() { xdotool key --delay 50 "$@"; }

# end_gui NAME: Ctrl+Q ends the program with 0.
end_gui() {
  keys ctrl+q
  for _ in $(seq 300); do
    kill -0 "$gui_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$gui_pid" 2>/dev/null && fail "$1: Ctrl+Q did not end the program"
  wait "$gui_pid" || true
  gui_pid=
  take_code "$scratch/$1.out"
  [[ $status -eq 0 ]] || fail "$1: the program ended with $status"
}

# gui_update_ends NAME [STARTED]: the update under way in the window must
# end with the result line and 100 %; from $t0 on, in $seconds. Unless
# STARTED, the result of an earlier run counts only once the status line
# has shown something else.
gui_update_ends() {
  local done_text= ms started=${2:-}
  for _ in $(seq 1800); do
    if shown "$kErrorTitle"; then
      cat "$scratch/shown.txt"
      fail "$1: the window's update failed"
    fi
    shown "$kMainTitle" || fail "$1: the window went away during the update"
    done_text=$(control $kInfoTxt)
    [[ $done_text == " *** Fertig *** "* ]] || started=yes
    [[ -n $started && $done_text == " *** Fertig *** "* ]] && break
    sleep 0.1
  done
  ms=$((($(date +%s%N) - t0) / 1000000))
  seconds=$((ms / 1000)).$((ms % 1000 / 100))
  [[ -n $started ]] || fail "$1: the window's update did not start"
  [[ $done_text == " *** Fertig *** "* ]] || { cat "$scratch/shown.txt"; fail "$1: the window's update did not finish"; }
  [[ $(control $kProzTxt) == 100% ]] || { cat "$scratch/shown.txt"; fail "$1: the bar does not stand at 100%"; }
}

# whole_gui_update NAME: Return starts the update in the focused window; it
# must end with the result line and 100 %, in $seconds.
whole_gui_update() {
  t0=$(date +%s%N)
  keys Return
  gui_update_ends "$1"
}

say "ve2upd.exe: a whole update from the keyboard through COM5"
start_sim --link "$scratch/port" --verbose
start_gui window
[[ $(control $kVerTxt) == "$pkg_version" ]] ||
  { cat "$scratch/shown.txt"; fail "the window does not show the version $pkg_version"; }
whole_gui_update window
say "ve2upd.exe: version $pkg_version shown, update OK in $seconds s"
# A Return pressed by habit must not start the whole update again: the
# focus is off the button, and the result stays standing.
[[ $(control focus) != "$kUpdateBut" ]] || fail "\"Start Update\" has the focus after the update"
sent=$(sent_count)
keys Return
sleep 3
shown "$kMainTitle" || fail "the window went away after Return"
[[ $(sent_count) == "$sent" ]] || fail "Return after the update put $(($(sent_count) - sent)) messages on the wire"
[[ $(control $kInfoTxt) == " *** Fertig *** "* && $(control $kProzTxt) == 100% ]] ||
  { cat "$scratch/shown.txt"; fail "Return after the update took its result away"; }
question_open() { shown "$kQuestionTitle"; }
probe_shown() { shown "Verbindung prüfen"; }
probe_gone() { ! probe_shown; }
question_gone() { ! question_open; }
menu_open() { shown "$kMainTitle" && [[ $(control menu) == open ]]; }
menu_gone() { ! menu_open; }
window_gone() { ! kill -0 "$gui_pid" 2>/dev/null; }
writing_blocks() { (($(block_count) > 0)); }
# wait_for TEST [TENTHS]: until the command TEST holds (at most 10 s).
wait_for() {
  for _ in $(seq "${2:-100}"); do
    "$1" && return 0
    sleep 0.1
  done
  return 1
}
# Brought back to the button by the user, Return starts the next. The
# question asked meanwhile and left open goes with the update's end.
keys Tab
shown "$kMainTitle" && [[ $(control focus) == "$kUpdateBut" ]] ||
  { cat "$scratch/shown.txt"; fail "Tab does not bring the focus to \"Start Update\""; }
t0=$(date +%s%N)
keys Return
keys ctrl+q
wait_for question_open || fail "Ctrl+Q during the update does not ask \"$kQuestionTitle\""
wait_for question_gone 1200 || fail "the question stays after the update has ended"
gui_update_ends window-again started
end_gui window
stop_sim
"$sim" --compare "$run/Paket" "$scratch/report.txt" || fail "the device differs after the window's updates"
tail -n 1 "$run/Paket/VE2_Upd.log" | grep -q '^Ende:  \*\*\* Fertig \*\*\* ' || fail "the log does not end with the result line"
say "ve2upd.exe: Return after the update starts nothing; Tab and Return the next (OK in $seconds s), whose end takes the question away; the device holds what the package describes, Ctrl+Q ends it"

# hold WHAT OPEN: 8 s with WHAT open (OPEN, a command, tells that it still
# is) in the middle of an update; the device must take blocks meanwhile.
hold() {
  local what=$1 open=$2 before after
  before=$(block_count)
  sleep 8
  $open || { cat "$scratch/shown.txt"; fail "$what went away by itself"; }
  after=$(block_count)
  say "ve2upd.exe: $((after - before)) blocks written while $what was open 8 s"
  ((after > before)) || fail "the device took no block while $what was open"
}

say "ve2upd.exe: at the wire's speed, the question and the menu held open, a session end refused"
start_sim --link "$scratch/port" --wire --verbose
start_gui window-wire
t0=$(date +%s%N)
keys Return
wait_for writing_blocks 600 || fail "no block written within a minute at the wire's speed"
keys ctrl+q
wait_for question_open || fail "Ctrl+Q during the update does not ask \"$kQuestionTitle\""
[[ $(control focus) == "$kGoOnBut" ]] || { cat "$scratch/shown.txt"; fail "\"Weiter aktualisieren\" does not have the focus"; }
hold "the question \"$kQuestionTitle\"" question_open
keys Escape
wait_for question_gone || fail "Escape does not close the question"
xdotool windowfocus --sync "$window"
keys alt+d
wait_for menu_open || fail "Alt+D does not open the menu"
hold "the menu \"Datei\"" menu_open
for _ in 1 2; do
  menu_open || break
  keys Escape
  sleep 0.3
done
wait_for menu_gone || fail "Escape does not close the menu"
# Wine asks every window whether the session may end, and stops at the
# first that refuses.
wine wineboot --end-session >/dev/null 2>&1 && fail "the session end was not refused during the update"
shown "$kMainTitle" && ! window_gone || fail "the window went away with the session end it refused"
gui_update_ends window-wire
say "ve2upd.exe: session end refused, update OK in $seconds s"
# Without an update the session may end: the settings are written, the
# program ends (Wine ends it once the window has taken WM_ENDSESSION).
rm -f "$run/Paket/VE2_Upd.INF"
wine wineboot --end-session >/dev/null 2>&1 || fail "the session end was refused after the update"
wait_for window_gone || fail "the program did not end with the session"
wait "$gui_pid" || true
gui_pid=
head -n 1 "$run/Paket/VE2_Upd.INF" 2>/dev/null | tr -d '\r' | grep -qx '"COM5"' ||
  fail "the session's end did not write the settings"
tail -n 1 "$run/Paket/VE2_Upd.log" | grep -q '^Ende:  \*\*\* Fertig \*\*\* ' || fail "the log does not end with the result line"
stop_sim
"$sim" --compare "$run/Paket" "$scratch/report.txt" || fail "the device differs after the update at the wire's speed"
say "ve2upd.exe: the session's end after the update writes the settings and ends the program"

# Wine's session end stops at the refusal; endsession.exe goes on as a
# forced logoff does: WM_ENDSESSION in the middle of the update.
say "ve2upd.exe: the session ends anyway in the middle of an update"
start_sim --link "$scratch/port" --wire --verbose
start_gui window-ended
keys Return
wait_for writing_blocks 600 || fail "no block written within a minute at the wire's speed"
rm -f "$run/Paket/VE2_Upd.INF"
(cd "$run" && wine ./endsession.exe "$kMainTitle") 2>/dev/null | tr -d '\r' >"$scratch/endsession.out" || true
grep -qx 'query: refused' "$scratch/endsession.out" || { cat "$scratch/endsession.out"; fail "the session end was not refused"; }
grep -qx 'end: done' "$scratch/endsession.out" || { cat "$scratch/endsession.out"; fail "WM_ENDSESSION was not taken"; }
wait_for window_gone 300 || fail "the program did not end with the session"
wait "$gui_pid" || true
gui_pid=
tail -n 1 "$run/Paket/VE2_Upd.log" | grep -qx 'Ende: Abgebrochen' ||
  { tail -n 5 "$run/Paket/VE2_Upd.log"; fail "the log does not end with the cut-off run's end line"; }
head -n 1 "$run/Paket/VE2_Upd.INF" 2>/dev/null | tr -d '\r' | grep -qx '"COM5"' ||
  fail "the session's end did not write the settings"
stop_sim
say "ve2upd.exe: the session's end in the middle of the update stops it cleanly: log and settings written, the program ended"

say "ve2upd.exe: the port typed into the options, a whole update over TCP"
start_sim --tcp 0
start_gui window-tcp
keys alt+d o
for _ in $(seq 100); do
  shown Optionen && break
  sleep 0.1
done
shown Optionen || fail "Alt+D O does not open the options"
# The focus starts in the list of ports; Tab goes on to the port's box and
# selects what it holds, the typed name replaces it, Return is "O.K.".
keys Tab
xdotool type --delay 30 "$sim_first"
keys Return
shown "$kMainTitle" || fail "the window went away with the options"
[[ $(control $kComPortNrTxt) == "$sim_first" ]] ||
  { cat "$scratch/shown.txt"; fail "the window does not show the port $sim_first from the options"; }
xdotool windowfocus --sync "$window"
whole_gui_update window-tcp
end_gui window-tcp
stop_sim
"$sim" --compare "$run/Paket" "$scratch/report.txt" || fail "the device differs after the window's update over TCP"
head -n 1 "$run/Paket/VE2_Upd.INF" | tr -d '\r' | grep -qx "\"$sim_first\"" ||
  fail "the settings file does not hold the port from the options"
say "ve2upd.exe: update over $sim_first OK in $seconds s, the port kept in VE2_Upd.INF"

say "ve2upd.exe: a device that stops answering"
printf '"COM5"\r\n115200\r\n' >"$run/Paket/VE2_Upd.INF"
start_sim --link "$scratch/port" --fault KpuReadSerial1:0:noanswer
start_gui window-noanswer
# First another update file through "Datei laden" (Ctrl+O) and the system's
# file dialog, and its check through "Paket prüfen" (Alt+D P).
zru=$(cd "$run/Paket" && ls *.ZRU)
sed 's/^VER,.*\r$/VER,9.99\r/' "$run/Paket/$zru" >"$run/Paket/Zweite.ZRU"
keys ctrl+o
for _ in $(seq 100); do
  shown Update-File && break
  sleep 0.1
done
shown Update-File || fail "Ctrl+O does not open the file dialog"
xdotool type --delay 30 Zweite.ZRU
keys Return
for _ in $(seq 100); do
  shown "$kMainTitle" && [[ $(control $kVerTxt) == 9.99 ]] && break
  sleep 0.1
done
[[ $(control $kVerTxt) == 9.99 && $(control $kDateiTxt) == Zweite.ZRU ]] ||
  { cat "$scratch/shown.txt"; fail "the file chosen in the dialog is not shown"; }
keys alt+d p
for _ in $(seq 100); do
  shown "Paket prüfen" && break
  sleep 0.1
done
shown "Paket prüfen" || fail "Alt+D P does not show the package check"
[[ $(control $kReportTxt) == *"Update-Datei: "*"Zweite.ZRU"*"Version: 9.99"* ]] ||
  { cat "$scratch/shown.txt"; fail "the package check does not report the chosen file"; }
keys Return
for _ in $(seq 100); do
  shown "Paket prüfen" || break
  sleep 0.1
done
shown "Paket prüfen" && fail "Return does not close the package check"
say "ve2upd.exe: Ctrl+O chose another update file, Alt+D P checked it"
# The check of the line (Alt+D V): the device answers its SO reads.
keys alt+d v
wait_for probe_shown 100 || fail "Alt+D V does not show the check of the line"
[[ $(control $kReportTxt) == *"Echo vom LocoNet-Interface: ja"*"Antwort der Zentrale: ja"* ]] ||
  { cat "$scratch/shown.txt"; fail "the check of the line does not report the device's answer"; }
keys Return
wait_for probe_gone 100 || fail "Return does not close the check of the line"
say "ve2upd.exe: Alt+D V checked the line"
keys Return
for _ in $(seq 600); do
  shown "$kErrorTitle" && break
  sleep 0.1
done
shown "$kErrorTitle" || fail "no error box when the device stops answering"
box=$(control $kBoxText)
for expected in 'Seriennummer lesen' 'keine Antwort von der Zentrale' 'Fehlercode: 21102' 'bleibt in ihren Bootloadern'; do
  [[ $box == *"$expected"* ]] || { cat "$scratch/shown.txt"; fail "the error box lacks \"$expected\""; }
done
# The log's whole path, not cut.
[[ $(control $kBoxDetails) == *'\Paket\VE2_Upd.log'* ]] || { cat "$scratch/shown.txt"; fail "the error box cuts the log's path"; }
keys Return
for _ in $(seq 100); do
  shown "$kErrorTitle" || break
  sleep 0.1
done
shown "$kErrorTitle" && fail "Return does not close the error box"
shown "$kMainTitle" && [[ $(control $kInfoTxt) == ' Fehler beim Update (21102)' ]] ||
  { cat "$scratch/shown.txt"; fail "the status line does not keep the code after the box"; }
end_gui window-noanswer
stop_sim
rm -f "$run/Paket/Zweite.ZRU"
say "ve2upd.exe: the error box shows code 21102 and the step's lines, Return closes it"

if [[ -s $scratch/reruns ]]; then
  say "Wine ran nothing $(wc -l <"$scratch/reruns") times; each was run once more: $(sort "$scratch/reruns" | uniq -c | tr -s ' \n' ' ')"
fi

say "the installer"
scripts/installertest.sh "$build"

say "OK"
