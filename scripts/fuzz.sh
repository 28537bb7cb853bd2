#!/usr/bin/env bash
# Longer fuzz runs: each target for SECONDS (default 600) on a corpus kept
# in build-fuzz/corpus-long, which grows from run to run; findings go to
# build-fuzz/findings/TARGET. Exits with 1 when any target found something.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_updfile fuzz_image fuzz_flashfile fuzz_settings fuzz_receive fuzz_lbline)

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVE2_FUZZ=ON -DVE2_WITH_QT=OFF \
  -DVE2_BUILD_TESTS=OFF -DVE2_BUILD_BENCH=OFF >/dev/null || exit 2
cmake --build build-fuzz -j"$(nproc)" --target fuzzers || exit 2

failed=()
for t in "${targets[@]}"; do
  corpus="build-fuzz/corpus-long/$t"
  findings="build-fuzz/findings/$t"
  mkdir -p "$corpus" "$findings"
  cp -n fuzz/corpus/"$t"/* "$corpus"/
  echo "== $t: ${seconds}s"
  if ! build-fuzz/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" 2>"build-fuzz/$t.log"; then
    failed+=("$t")
  fi
  grep -E "^Done [0-9]+ runs" "build-fuzz/$t.log" || tail -20 "build-fuzz/$t.log"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Found something: ${failed[*]} (inputs in build-fuzz/findings, logs in build-fuzz/*.log)"
  exit 1
fi
echo "No findings."
