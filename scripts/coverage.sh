#!/usr/bin/env bash
# Measures line and branch coverage of the library with gcov over the whole Linux test
# suite (the fuzz corpus replay included) and reports it. It fails when the decoders or
# the ini reader, which read outside input, fall below 95 % of their lines. The per-line
# report is written to build/coverage/coverage.html.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${QZUTIL_COVERAGE_PACKAGES[@]}"
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$(nproc)"
find build/coverage -name '*.gcda' -delete
ctest --preset coverage

# Exception-handling edges that the compiler adds are not branches of our code, and
# CMake's compiler check is not our code at all.
report=(gcovr --root . --object-directory build/coverage --exclude-throw-branches
  --exclude-unreachable-branches --exclude-directories 'build/coverage/CMakeFiles/[0-9]')
library=(--filter 'values/' --filter 'encoding/' --filter 'logging/' --filter 'util/' --filter 'json/')
decoders=(--filter 'encoding/.*Decoder\.cpp' --filter 'encoding/Decoding\.cpp')
ini=(--filter 'util/IniFile\.cpp')
echo "== coverage of the library: lines =="
"${report[@]}" "${library[@]}"
echo "== coverage of the library: branches =="
"${report[@]}" "${library[@]}" --branches
"${report[@]}" "${library[@]}" --html-details build/coverage/coverage.html >/dev/null
echo "== coverage of the decoders =="
"${report[@]}" "${decoders[@]}" --print-summary --txt build/coverage/decoders.txt --fail-under-line 95
echo "== coverage of the ini reader =="
"${report[@]}" "${ini[@]}" --print-summary --txt build/coverage/ini_reader.txt --fail-under-line 95
