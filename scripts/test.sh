#!/usr/bin/env bash
# Builds everything, runs every test, and checks the product as a user installs it: from a
# moved prefix, and as Debian packages installed, used and removed (scripts/install_check.sh).
# Parallel jobs: JOBS or CMAKE_BUILD_PARALLEL_LEVEL when set, else one per core.
# The packages step needs root or sudo without a password; QOR_SKIP_DEB=1 leaves it out.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
bash scripts/deps.sh
# Configured for /usr, as the Debian packages made from it install (the library in lib/<multiarch>).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_BUILD_TESTS=ON -DQOR_BUILD_BENCH=ON \
  -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build -j "$jobs"
cmake --build build --target docs

# Every test has a time limit (TIMEOUT, cmake/QorTesting.cmake), so a hang fails that test alone.
ctest --test-dir build --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
bare = [t["name"] for t in tests if not any(p["name"] == "TIMEOUT" for p in t.get("properties", []))]
if bare:
    sys.exit("tests without a TIMEOUT: " + ", ".join(bare))
print(f"{len(tests)} tests, each with a time limit")'
ctest --test-dir build -j "$jobs" --output-on-failure

# The source tree added to a consumer through add_subdirectory (tests and tool off).
rm -rf build/consumer-subdir
cmake -S examples/consumer -B build/consumer-subdir -G Ninja -DQORBASIC_SOURCE_DIR="$PWD" >/dev/null
cmake --build build/consumer-subdir -j "$jobs" >/dev/null
./build/consumer-subdir/consumer
echo "source tree through add_subdirectory: consumer built and ran"

JOBS=$jobs bash scripts/install_check.sh prefix
if [ "${QOR_SKIP_DEB:-0}" = 1 ]; then
  echo "Debian packages: left out (QOR_SKIP_DEB=1)"
elif [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
  JOBS=$jobs bash scripts/install_check.sh deb
else
  echo "Debian packages: left out (needs root or sudo without a password)"
fi
