#!/usr/bin/env bash
# Installs what the build needs, builds the tool and runs it on the bundled sample:
# a PNG with transparency decoded by our decoder and written as JPEG by our encoder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qorbasic_tool qorzip32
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
