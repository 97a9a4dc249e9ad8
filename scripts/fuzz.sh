#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs
# each for the given number of seconds (default 60) over its corpus from
# fuzz/corpus/<name> plus the inputs it finds. Any crash, leak, undefined
# behaviour, time-out or memory blow-up fails the script; the input that
# caused it is left in build-fuzz/findings/.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
"$root/scripts/apt-install.sh" clang libclang-rt-dev cmake make nlohmann-json3-dev
build=$root/build-fuzz
CC=clang CXX=clang++ "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Check -DTLX_FUZZ=ON \
  -DTLX_BUILD_TESTS=OFF -DTLX_BUILD_BENCHMARKS=OFF
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi
mkdir -p "$build/findings"
failed=()
for name in "${targets[@]}"; do
  # New inputs go to a folder of the build; the seeds in the repository stay as they are.
  found=$build/corpus/$name
  mkdir -p "$found"
  log=$build/findings/$name.log
  start=$SECONDS
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/findings/$name-" -print_final_stats=1 \
       "$found" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cover=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz $name: ${runs:-?} runs, ${cover:-cov: ?} in $((SECONDS - start)) s"
  else
    echo "fuzz $name: FAILED (log $log)"
    tail -40 "$log"
    failed+=("$name")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}; inputs in $build/findings"
  exit 1
fi
