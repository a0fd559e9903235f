#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks and runs them. Arguments go to every
# benchmark executable, e.g. --benchmark_filter=twitter --benchmark_repetitions=5.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${QZUTIL_BENCH_PACKAGES[@]}"
cmake --preset linux -DQZUTIL_BUILD_BENCH=ON >/dev/null
cmake --build --preset linux --target bench_values bench_binary bench_logging bench_json -j "$(nproc)" >/dev/null
for bench in bench_values bench_binary bench_logging bench_json; do
  ./build/linux/bin/$bench "$@"
done
