#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: Linux natively,
# Windows under Wine, the Linux port for ARM64 under qemu-user, Linux again under
# AddressSanitizer, LeakSanitizer and UBSan, and the tests labelled "threads" under
# ThreadSanitizer. Then runs each fuzz target of the asan build (its tests labelled
# "fuzz") for QZUTIL_FUZZ_SECONDS (default 60, 0 skips them) and reports the line and
# branch coverage of the library.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${QZUTIL_TEST_PACKAGES[@]}"
jobs=$(nproc)
for preset in linux windows arm64 asan tsan; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [[ $preset == tsan ]] && ! build/tsan/bin/thread_tests --gtest_list_tests >/dev/null 2>&1; then
    # ThreadSanitizer of clang 14 cannot place its shadow memory among the addresses that
    # newer kernels randomise more widely (vm.mmap_rnd_bits above 28): without address
    # randomisation it can.
    echo "ThreadSanitizer cannot start here; running the tests without address randomisation"
    setarch "$(uname -m)" -R ctest --preset "$preset"
  else
    ctest --preset "$preset"
  fi
done
echo "== fuzz =="
bash scripts/fuzz.sh
echo "== coverage =="
bash scripts/coverage.sh
