#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks and runs them: the Google Benchmark
# suites on Linux, LogWrapper and spdlog timed as whole processes in alternation, then
# the programs on the shared timing harness on Linux and, built with mingw-w64, on the
# DLL under Wine. Arguments go to every Google Benchmark suite,
# e.g. --benchmark_filter=twitter --benchmark_repetitions=5.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${QZUTIL_BENCH_PACKAGES[@]}"
suites=(bench_values bench_binary bench_logging bench_json)
on_both_targets=(bench_json_targets bench_equality_targets bench_value_targets)
# Build folders of their own, without the tests (whose packages this script does not
# install) and without touching the folders the tests use.
options=(-DQZUTIL_BUILD_BENCH=ON -DQZUTIL_BUILD_TESTS=OFF -DQZUTIL_BUILD_EXAMPLES=OFF
  -DQZUTIL_BUILD_TOOLS=OFF -DQZUTIL_INSTALL=OFF)
cmake --preset linux -B build/bench-linux "${options[@]}" >/dev/null
cmake --build build/bench-linux --target "${suites[@]}" "${on_both_targets[@]}" \
  bench_logging_process bench_threads_targets -j "$(nproc)" >/dev/null
cmake --preset windows -B build/bench-windows "${options[@]}" >/dev/null
cmake --build build/bench-windows --target "${on_both_targets[@]}" bench_threads_targets \
  -j "$(nproc)" >/dev/null
for bench in "${suites[@]}"; do
  ./build/bench-linux/bin/$bench "$@"
done
bench/logging_processes.sh build/bench-linux/bin/bench_logging_process
for bench in "${on_both_targets[@]}"; do
  ./build/bench-linux/bin/$bench
  echo
  (cd build/bench-windows/bin && WINEDEBUG=-all wine "./$bench.exe")
done
# Threads that decode and clone at once: one document, thread count and heap per process.
for document in canada citm_catalog twitter; do
  for threads in 1 2; do
    for heap in fresh fragmented; do
      ./build/bench-linux/bin/bench_threads_targets "$document" "$threads" "$heap"
      (cd build/bench-windows/bin &&
        WINEDEBUG=-all wine ./bench_threads_targets.exe "$document" "$threads" "$heap")
    done
  done
done
