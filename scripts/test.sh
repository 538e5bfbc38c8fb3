#!/usr/bin/env bash
# Builds everything, checks the installed package with a small consumer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_BUILD_TESTS=ON -DQOR_BUILD_BENCH=ON
cmake --build build -j "$(nproc)"

# The installed package: a consumer builds and runs against it (CMake package and pkg-config).
rm -rf build/stage build/consumer
cmake --install build --prefix build/stage >/dev/null
cmake -S examples/consumer -B build/consumer -G Ninja -DCMAKE_PREFIX_PATH="$PWD/build/stage" >/dev/null
cmake --build build/consumer >/dev/null
LD_LIBRARY_PATH="$PWD/build/stage/lib" ./build/consumer/consumer
PKG_CONFIG_PATH="$PWD/build/stage/lib/pkgconfig" pkg-config --exists qorbasic
echo "installed package: consumer built and ran"

# The same consumer with the source tree added through add_subdirectory (tests and tool off).
rm -rf build/consumer-subdir
cmake -S examples/consumer -B build/consumer-subdir -G Ninja -DQORBASIC_SOURCE_DIR="$PWD" >/dev/null
cmake --build build/consumer-subdir -j "$(nproc)" >/dev/null
./build/consumer-subdir/consumer
echo "source tree through add_subdirectory: consumer built and ran"

ctest --test-dir build -j "$(nproc)" --output-on-failure
