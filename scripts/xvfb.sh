# Sourced by the scripts that run Wine programs. start_display DIR starts
# Xvfb on a display no one uses (its number and log in DIR), its process id
# in $xvfb_pid for the caller to stop, and exports DISPLAY for every program
# from then on: Wine's desktop takes its display from the program that
# first needs one, and a window started later with another DISPLAY never
# shows. Uses the caller's fail.
start_display() {
  local dir=$1
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $dir/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$dir/xvfb.log")"
    sleep 0.05
  done
  [[ -s $dir/display ]] || fail "Xvfb named no display"
  DISPLAY=:$(head -n 1 "$dir/display")
  export DISPLAY
}
