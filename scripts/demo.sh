#!/usr/bin/env bash
# Installs what the build needs, builds the tool and runs it on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qorbasic_tool
echo "== the automation host: a LOGICO variable and the global text builder"
./build/qorbasic automation < samples/demo.jsonl
