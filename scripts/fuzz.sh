#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs
# each for the given number of seconds (default 60), as many at once as
# there are cores, over its corpus from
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
# One target: its log in findings/<name>.log, its verdict in findings/<name>.ok.
fuzz_one() {
  local name=$1 found=$build/corpus/$1 log=$build/findings/$1.log start=$SECONDS
  # New inputs go to a folder of the build; the seeds in the repository stay as they are.
  mkdir -p "$found"
  [ -d "$root/fuzz/corpus/$name" ] || { echo "no seed corpus fuzz/corpus/$name" >"$log"; return; }
  rm -f "$build/findings/$name.ok"
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/findings/$name-" -print_final_stats=1 \
       "$found" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "$((SECONDS - start))" >"$build/findings/$name.ok"
  fi
}
# As many targets at once as there are cores.
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do
    wait -n || true
  done
  fuzz_one "$name" &
done
wait
failed=()
for name in "${targets[@]}"; do
  log=$build/findings/$name.log
  if [ -f "$build/findings/$name.ok" ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cover=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    echo "fuzz $name: ${runs:-?} runs, ${cover:-cov: ?} in $(cat "$build/findings/$name.ok") s"
  else
    echo "fuzz $name: FAILED (log $log)"
    tail -40 "$log"
    failed+=("$name")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}; the inputs are in $build/findings"
  exit 1
fi
