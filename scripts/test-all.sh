#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: Linux natively,
# Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${QZUTIL_TEST_PACKAGES[@]}"
export WINEDEBUG=-all
jobs=$(nproc)
for preset in linux windows; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset"
done
