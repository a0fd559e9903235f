#!/usr/bin/env bash
# Builds the Linux library, the demonstration and the qzutil tool, and shows them at
# work: the demonstration logs and round-trips values, then the tool reads its export
# file and converts a JSON document to the binary form and back.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${QZUTIL_BUILD_PACKAGES[@]}"
# A build folder of its own, so the tests' folder keeps its settings; Release builds
# quickest.
root=$PWD
build=$root/build/demo
cmake --preset linux -B "$build" -DQZUTIL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target qzutil_demo qzutil_tool -j "$(nproc)" >/dev/null

qzutil=$build/bin/qzutil
# A fresh folder for the files the demonstration writes; its Log.qzi is found on PATH.
run=$build/run
rm -rf "$run" && mkdir -p "$run" && cp examples/Log.qzi "$run/"
cd "$run"
PATH="$run:$PATH" "$build/bin/qzutil_demo"

code=$(sed -n 's/^QZUTIL_EXPORT_ACCESS_CODE:STRING=//p' "$build/CMakeCache.txt")
echo
echo "== The export file, read back by a support engineer =="
echo "\$ qzutil export-read --code $code demo.exp"
"$qzutil" export-read --code "$code" demo.exp

# A document of the shared JSON collection beside the repository, or the small sample.
json=$root/../shared/corpus/json/citm_catalog.json
[ -f "$json" ] || json=$root/examples/sample.json
echo "== JSON and the binary form =="
echo "\$ qzutil from-json $(basename "$json") catalog.bin && qzutil check catalog.bin"
"$qzutil" from-json "$json" catalog.bin
"$qzutil" check catalog.bin
echo "$(wc -c <"$json") bytes of JSON, $(wc -c <catalog.bin) bytes of binary records"
"$qzutil" dump catalog.bin >catalog.txt
"$qzutil" to-json catalog.bin catalog.json
echo "\$ qzutil dump catalog.bin   # the text form; the first lines:"
head -8 catalog.txt
echo "\$ qzutil to-json catalog.bin catalog.json   # the first lines:"
head -8 catalog.json
echo "(the files are in $run)"
