#!/usr/bin/env bash
# bench/window_idle.sh [BUILD_DIR]: what the window's thread does during an
# update. Starts ve2upd on a virtual display (Xvfb) against ve2sim with the
# LocoNet wire's timing, presses Return, and when the update is over prints,
# for the window's thread and for the others, the CPU seconds and the times
# each was woken (voluntary context switches) from /proc. Needs xvfb and
# xdotool.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
sim=$build/sim/ve2sim
gui=$build/src/app/gui/ve2upd
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ve2idle.XXXXXX")
sim_pid= gui_pid= xvfb_pid=
cleanup() {
  for pid in $gui_pid $sim_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

"$sim" --make-sample "$scratch/pkg" --serial 1234 --kpu-blocks 48 --spu-blocks 24 --pages 4 >/dev/null
"$sim" --link "$scratch/port" --serial 1234 --wire >"$scratch/sim.out" 2>&1 &
sim_pid=$!
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $scratch/display && -s $scratch/sim.out ]] && break; sleep 0.05; done
export DISPLAY=:$(head -n 1 "$scratch/display")
printf '"%s"\r\n115200\r\n' "$scratch/port" >"$scratch/pkg/VE2_Upd.INF"
"$gui" --dir "$scratch/pkg" >/dev/null 2>&1 &
gui_pid=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --name 'VE2 Update' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "window_idle: the window did not show" >&2; exit 1; }
sleep 1
xdotool windowfocus --sync "$window" key Return

# CPU ticks of the whole program (exited threads included), of the window's
# thread, and the window's thread's voluntary context switches (its wakes).
sample() {
  local all win
  all=$(cat "/proc/$gui_pid/stat")
  win=$(cat "/proc/$gui_pid/task/$gui_pid/stat")
  echo "$(echo "${all##*) }" | awk '{print $12 + $13}') $(echo "${win##*) }" | awk '{print $12 + $13}') \
$(sed -n 's/^voluntary_ctxt_switches:\s*//p' "/proc/$gui_pid/task/$gui_pid/status")"
}
started=$(date +%s.%N)
read -r all0 win0 wake0 <<<"$(sample)"
# The update is over when the log has its end line.
for _ in $(seq 1200); do
  [[ -f $scratch/pkg/VE2_Upd.log ]] && grep -q '^Ende:' "$scratch/pkg/VE2_Upd.log" && break
  sleep 0.1
done
read -r all1 win1 wake1 <<<"$(sample)"
seconds=$(echo "$(date +%s.%N) - $started" | bc -l)
grep -q '^Ende:  \*\*\* Fertig' "$scratch/pkg/VE2_Upd.log" || { echo "window_idle: the update did not complete" >&2; exit 1; }
hz=$(getconf CLK_TCK)
printf 'window_idle: an update of %.1f s at wire speed in the Qt window\n' "$seconds"
printf '  window thread: %.2f CPU s, woken %d times (%.1f a second)\n' "$(echo "($win1 - $win0) / $hz" | bc -l)" \
  $((wake1 - wake0)) "$(echo "($wake1 - $wake0) / $seconds" | bc -l)"
printf '  other threads (the runner'"'"'s among them): %.2f CPU s\n' "$(echo "($all1 - $all0 - $win1 + $win0) / $hz" | bc -l)"
