#!/usr/bin/env bash
# Builds the Linux library and runs the demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${QZUTIL_BUILD_PACKAGES[@]}"
cmake --preset linux -DQZUTIL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset linux --target qzutil_demo -j "$(nproc)" >/dev/null
./build/linux/bin/qzutil_demo
