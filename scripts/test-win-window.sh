#!/usr/bin/env bash
# Runs the Windows program's window tests (the update dialog's window, its
# controls, and a whole update run in window mode) under wine on a virtual X
# display, and keeps the pictures of the run's window as PNG files:
#   scripts/test-win-window.sh [build folder]     (default: build-win)
# The build folder must hold test_win32.exe. Uses the caller's WINEPREFIX
# (test-win.sh makes one per run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-win}
if ! command -v xvfb-run >/dev/null; then
  echo "test-win-window: xvfb-run is missing (package xvfb); window tests skipped"
  exit 0
fi
out="$dir/captures"
mkdir -p "$out"
export WINEDEBUG=${WINEDEBUG:--all}
# A wine server started without a display keeps a desktop that draws
# nowhere (windows cannot be created): end it, so that the tests' own server
# and desktop start on the virtual display.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
TLX_CAPTURE_DIR=$(winepath -w "$out" 2>/dev/null) \
  xvfb-run -a wine "$dir/test_win32.exe" --gtest_filter='DialogWindowTest.*:RunWindowTest.*:ProgramWindowTest.*'
echo "test-win-window: pictures of the run's window in $out"
