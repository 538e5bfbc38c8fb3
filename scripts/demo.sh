#!/usr/bin/env bash
# Installs what the build needs, builds every target (so `cmake --install build` can follow) and
# runs the tool on the bundled sample: a PNG with transparency decoded by our decoder and
# written as JPEG by our encoder. Parallel jobs: JOBS or CMAKE_BUILD_PARALLEL_LEVEL when set,
# else one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
cmake --build build -j "$jobs"
mkdir -p out
rm -f out/muestra.jpg out/muestra-gris.bmp
echo "== convert samples/muestra.png -> out/muestra.jpg (quality 90, comment)"
./build/qorbasic convert samples/muestra.png out/muestra.jpg --quality 90 --comment "Muestra de qorbasic"
echo "== the same, greyscale, resized and turned a quarter, as a 24-bit BMP"
./build/qorbasic convert samples/muestra.png out/muestra-gris.bmp --grey --resize 120x80 --rotate 90
ls -l out/muestra.jpg out/muestra-gris.bmp
echo "== syllables"
./build/qorbasic syllables murciélago desarrollador
echo "== the automation host: a LOGICO variable and the global text builder"
./build/qorbasic automation < samples/demo.jsonl
