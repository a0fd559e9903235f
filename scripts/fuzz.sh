#!/usr/bin/env bash
# Runs the libFuzzer targets of the asan build (cmake --preset asan && cmake --build
# --preset asan), each from its seeds for a bounded time: the CTest tests labelled
# "fuzz", whose list is fuzz/CMakeLists.txt. Each prints one line of what it did.
# Usage: scripts/fuzz.sh [target...] (default: all of them).
#   QZUTIL_FUZZ_SECONDS  seconds per target (default 60; 0 runs none)
# New inputs collect in build/asan/fuzzing/corpus-<target>/; a failing input is written
# to build/asan/fuzzing/<target>-crash-*: once its cause is fixed, commit it under
# fuzz/crashes/<target>/ so that the replay test keeps checking it on every platform.
set -euo pipefail
cd "$(dirname "$0")/.."
selection=()
if [ $# -gt 0 ]; then
  selection=(--tests-regex "^fuzz_($(IFS='|'; echo "$*"))\$")
fi
ctest --preset fuzz "${selection[@]}"
