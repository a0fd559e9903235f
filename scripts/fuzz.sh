#!/usr/bin/env bash
# Runs every libFuzzer target of the asan build for a bounded time each, starting from
# the committed seeds. Usage: scripts/fuzz.sh [target...] (default: all of them).
#   QZUTIL_FUZZ_SECONDS  seconds per target (default 60; 0 runs none)
# New inputs collect in build/asan/fuzzing/corpus-<target>/; a failing input is written
# to build/asan/fuzzing/<target>-crash-*: once its cause is fixed, commit it under
# fuzz/crashes/<target>/ so that the replay test keeps checking it on every platform.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QZUTIL_FUZZ_SECONDS:-60}
if [ "$seconds" -eq 0 ]; then
  echo "fuzzing skipped (QZUTIL_FUZZ_SECONDS=0)"
  exit 0
fi
build=build/asan
out=$build/fuzzing
mkdir -p "$out"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target has its seeds in fuzz/corpus/<target>/ (the replay test insists).
  for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus-$target"
  log=$out/$target.log
  # A slow input is reported after 30 s and a process above 2 GB of memory fails: the
  # decoders' by-design reservations stay far below either.
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$out/$target-" \
      "$out/corpus-$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz $target: FAILED, see $log and the input $out/$target-*" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  echo "fuzz $target: ${seconds} s, $runs runs ($rate/s), $added new inputs, $coverage, peak ${rss} MB"
done
