#!/usr/bin/env bash
# The checks CI runs beside the test suite:
#   1. the whole suite built with -Werror -Wshadow under AddressSanitizer + UndefinedBehaviorSanitizer;
#   2. every fuzz target built with clang (-Werror -Wshadow) and run for a short while from its corpus;
#   3. the tree formatted as .clang-format says.
# Each step can be run alone: scripts/check.sh [asan|fuzz|format]...
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Parallel jobs: JOBS or CMAKE_BUILD_PARALLEL_LEVEL when set, else one per core.
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
fuzz_seconds=${QOR_FUZZ_SECONDS:-30}
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(format asan fuzz)

clang_werror="-Werror -Wshadow"

check_asan() {
  echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
  # clang here (GCC builds the main suite): its -Wshadow and its analyses at -O1 have no false
  # alarms in the standard headers, so -Werror holds for the library, the tool and the tests.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$clang_werror" -DQOR_SANITIZE=ON -DQOR_BUILD_TESTS=ON -DQOR_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp" \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure
}

check_fuzz() {
  echo "== fuzz targets, ${fuzz_seconds}s each"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$clang_werror" -DQOR_BUILD_FUZZ=ON \
    -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_TOOL=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  local work; work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  local pids=() names=()
  for src in fuzz/*_fuzz.cpp; do
    local name; name=$(basename "$src" .cpp)
    local bin; bin=$(find build-fuzz -type f -name "$name" -perm -u+x | head -n 1)
    [ -n "$bin" ] || { echo "fuzz target $name was not built" >&2; return 1; }
    # New inputs go to a scratch folder; the committed corpus is only read.
    mkdir -p "$work/$name"
    local args=("$work/$name")
    local corpus="tests/data/fuzz/$name"
    [ -d "$corpus" ] && args+=("$corpus")
    local dict="fuzz/${name%_fuzz}.dict"
    [ -f "$dict" ] && args=("-dict=$dict" "${args[@]}")
    "$bin" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work/$name-" "${args[@]}" >"$work/$name.log" 2>&1 &
    pids+=($!); names+=("$name")
    # One target per core at a time.
    if [ ${#pids[@]} -ge "$jobs" ]; then wait_fuzz "$work" "${pids[0]}" "${names[0]}"; pids=("${pids[@]:1}"); names=("${names[@]:1}"); fi
  done
  local i
  for i in "${!pids[@]}"; do wait_fuzz "$work" "${pids[$i]}" "${names[$i]}"; done
}

wait_fuzz() {
  local work=$1 pid=$2 name=$3
  if wait "$pid"; then
    echo "$name: $(grep -m1 'stat::number_of_executed_units' "$work/$name.log" | awk '{print $2}') runs, nothing found"
  else
    echo "$name FAILED:" >&2
    tail -n 60 "$work/$name.log" >&2
    return 1
  fi
}

check_format() {
  echo "== formatting"
  local files; mapfile -t files < <(git ls-files '*.cpp' '*.h' ':!:bench/peers/*')
  clang-format --dry-run --Werror "${files[@]}"
  echo "${#files[@]} files formatted as .clang-format says"
}

for step in "${steps[@]}"; do
  case "$step" in
    asan) check_asan ;;
    fuzz) check_fuzz ;;
    format) check_format ;;
    *) echo "usage: scripts/check.sh [asan|fuzz|format]..." >&2; exit 2 ;;
  esac
done
