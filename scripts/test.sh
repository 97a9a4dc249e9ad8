#!/usr/bin/env bash
# Installs what is missing, checks the include boundaries between the
# folders, builds the tool and runs every test: the plain
# build, then under AddressSanitizer + UndefinedBehaviorSanitizer, then under
# ThreadSanitizer, and last the Windows program, cross-built with mingw-w64
# and tested under wine. The benchmarks are built (not run) in the plain
# build only. After the plain build every fuzz target runs briefly over its
# corpus (clang, ASan + UBSan); a finding fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The layers hold: no file includes across a boundary the design forbids.
python3 "$root/scripts/check-includes.py" "$root"
run() {
  local dir=$1; shift
  echo "=== $dir"
  "$root/scripts/build.sh" "$root/$dir" "$@"
  (cd "$root/$dir" && ctest --output-on-failure -j "$(nproc)")
  echo "=== $dir passed (${SECONDS} s since the start)"
}
check=(-DCMAKE_BUILD_TYPE=Check -DTLX_BUILD_TESTS=ON)
run build "${check[@]}"
echo "=== build-fuzz"
"$root/scripts/fuzz.sh" 15
echo "=== build-fuzz passed (${SECONDS} s since the start)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run build-asan -DTLX_SANITIZE=address "${check[@]}" -DTLX_BUILD_BENCHMARKS=OFF
TSAN_OPTIONS=halt_on_error=1 run build-tsan -DTLX_SANITIZE=thread "${check[@]}" -DTLX_BUILD_BENCHMARKS=OFF
"$root/scripts/test-win.sh" "$root/build-win"
echo "=== build-win passed (${SECONDS} s since the start)"
