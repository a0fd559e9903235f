#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: Linux natively,
# Windows under Wine, and Linux again under AddressSanitizer, LeakSanitizer and
# UBSan. Then runs each fuzz target for QZUTIL_FUZZ_SECONDS (default 60, 0 skips them)
# and reports the line and branch coverage of the library.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${QZUTIL_TEST_PACKAGES[@]}"
export WINEDEBUG=-all
jobs=$(nproc)
for preset in linux windows asan; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset"
done
echo "== fuzz =="
bash scripts/fuzz.sh
echo "== coverage =="
bash scripts/coverage.sh
