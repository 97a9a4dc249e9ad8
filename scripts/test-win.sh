#!/usr/bin/env bash
# Installs what is missing, cross-builds the Windows program and its tests
# with mingw-w64 and runs the tests under wine (CTest runs each test program
# through wine, the toolchain's cross-compiling emulator).
#   scripts/test-win.sh [build folder]     (default: build-win)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-win}
"$root/scripts/install-win-deps.sh"
cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Check -DTLX_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"

# One wine prefix for the whole run: creating one takes several seconds, so it
# is made once here, shared by every test process and removed at the end. No
# display is needed; wine's Mono and Gecko installers are not wanted.
source "$root/scripts/wine-prefix.sh" tlx-wine
start=$SECONDS
wineserver -p  # one server for all test processes, until the clean-up ends it
wineboot -i >/dev/null 2>&1
echo "test-win: wine prefix ready in $((SECONDS - start)) s"
# wine now and then fails to start a process at all ("failed to map the
# shared user data"); a test that failed is run once more.
(cd "$dir" && ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2)
# The dialog's window on a virtual display, with pictures of a run.
"$root/scripts/test-win-window.sh" "$dir"
