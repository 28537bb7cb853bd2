#!/usr/bin/env bash
# scripts/wintest.sh [BUILD_DIR]: cross-builds the Qt-free core, the
# simulated device core and ve2tests for 64-bit Windows with MinGW-w64 and
# runs the tests once under Wine, from a folder named "Übungen" (a program
# folder with an umlaut, as under a German user's profile).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVE2_WITH_QT=OFF -DVE2_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target ve2tests

run="$build/Übungen"
mkdir -p "$run"
cp "$build/tests/ve2tests.exe" "$run/"

export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# Wine's first start sets up its prefix and reports on that on stderr; the
# tests' own output stays untouched.
wineboot --init >/dev/null 2>&1 || true
cd "$run"
exec wine ./ve2tests.exe
