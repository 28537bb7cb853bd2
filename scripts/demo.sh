#!/usr/bin/env bash
# A whole update with ve2upd-cli against the simulated device: writes the
# sample package into a scratch folder, serves the device with ve2sim on a
# pseudo-terminal, updates it, stops ve2sim so that it writes what the
# device holds, and compares that with the package's description.
# Exits non-zero on any failure.
#
#   scripts/demo.sh [BUILD_DIR]     (default: build)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
sim="$build/sim/ve2sim"
cli="$build/src/app/cli/ve2upd-cli"
for program in "$sim" "$cli"; do
  [[ -x $program ]] || { echo "demo: $program is missing; build first" >&2; exit 1; }
done

serial=1234
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ve2demo.XXXXXX")
sim_pid=
cleanup() {
  if [[ -n $sim_pid ]]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "== sample package in $scratch/package"
"$sim" --make-sample "$scratch/package" --serial "$serial" >/dev/null

echo "== ve2sim on $scratch/port"
"$sim" --link "$scratch/port" --serial "$serial" --report "$scratch/report.txt" >"$scratch/sim.out" &
sim_pid=$!
# Its first line, the terminal's path, comes once the link is in place.
for _ in $(seq 50); do
  [[ -s $scratch/sim.out ]] && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "demo: ve2sim ended early" >&2; exit 1; }
  sleep 0.1
done
[[ -s $scratch/sim.out ]] || { echo "demo: ve2sim did not come up" >&2; exit 1; }

echo "== ve2upd-cli --dir $scratch/package --port $scratch/port"
status=0
"$cli" --dir "$scratch/package" --port "$scratch/port" || status=$?
if [[ $status -ne 0 ]]; then
  echo "demo: ve2upd-cli ended with status $status" >&2
  exit 1
fi

# SIGTERM, then wait: ve2sim writes its report as it ends.
kill -TERM "$sim_pid"
wait "$sim_pid" || { sim_pid=; echo "demo: ve2sim could not write its report" >&2; exit 1; }
sim_pid=

echo "== ve2sim --compare"
if "$sim" --compare "$scratch/package" "$scratch/report.txt"; then
  echo "demo: OK, the device holds what the update package describes"
else
  echo "demo: FAILED, the device differs from the update package's description" >&2
  exit 1
fi
