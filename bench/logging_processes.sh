#!/usr/bin/env bash
# Times bench_logging_process as whole processes, LogWrapper and spdlog in alternation
# (ROUNDS rounds, each library once per round, in a fresh directory each time), and
# prints per run and as medians the wall-clock, user and system seconds, and the ratio
# of spdlog's median wall-clock time to LogWrapper's (above 1: LogWrapper is faster).
#
#   bench/logging_processes.sh PROGRAM [LINES [ROUNDS]]
set -euo pipefail
program=$1
lines=${2:-200000}
rounds=${3:-9}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qzutil-logging-processes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
TIMEFORMAT='%R %U %S'
declare -A times
for ((round = 1; round <= rounds; ++round)); do
  for library in qzutil spdlog; do
    mkdir "$scratch/run"
    measured=$( { time "$program" "$library" "$lines" "$scratch/run" >/dev/null; } 2>&1 )
    written=$(wc -l < "$scratch/run/$library.log")
    if ((written != lines)); then
      echo "$library wrote $written lines, not $lines" >&2
      exit 1
    fi
    rm -rf "$scratch/run"
    echo "round $round $library: real user sys $measured"
    times[$library]+="$measured"$'\n'
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for library in qzutil spdlog; do
  for column in 1 2 3; do
    printf -v "median_${library}_$column" '%s' \
      "$(printf '%s' "${times[$library]}" | awk -v c=$column 'NF { print $c }' | median)"
  done
done
echo "medians (s)  real  user  sys"
echo "qzutil       $median_qzutil_1 $median_qzutil_2 $median_qzutil_3"
echo "spdlog       $median_spdlog_1 $median_spdlog_2 $median_spdlog_3"
awk -v q="$median_qzutil_1" -v s="$median_spdlog_1" \
  'BEGIN { printf "LogWrapper vs spdlog (spdlog time / LogWrapper time): %.2f\n", s / q }'
