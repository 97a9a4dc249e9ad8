#!/usr/bin/env bash
# Runs the Windows program's window tests (the update dialog's window, its
# controls, a whole update run in window mode, and the built program watched
# from outside) under wine on a virtual X display, and keeps the pictures of
# the run's window as PNG files:
#   scripts/test-win-window.sh [build folder]     (default: build-win)
# The build folder must hold test_win32.exe and the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-win}
if ! command -v xvfb-run >/dev/null; then
  echo "test-win-window: xvfb-run is missing (package xvfb); window tests skipped"
  exit 0
fi
out="$dir/captures"
mkdir -p "$out"
# A wine prefix of its own: one whose desktop was first made without a
# display keeps drawing nowhere (no window can be created in it).
source "$root/scripts/wine-prefix.sh" tlx-wine-window
export TLX_CAPTURE_DIR="Z:${out//\//\\}"
xvfb-run -a sh -c 'wineboot -i >/dev/null 2>&1 && exec wine "$1" --gtest_filter="$2"' sh \
  "$dir/test_win32.exe" 'DialogWindowTest.*:RunWindowTest.*:ProgramWindowTest.*:MessageBoxWindowTest.*'
echo "test-win-window: pictures of the run's window in $out"
