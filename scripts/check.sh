#!/usr/bin/env bash
# The checks CI runs beside the test suite:
#   format  the tree formatted as .clang-format says;
#   tidy    clang-tidy (.clang-tidy) on the sources changed since a base (see tidy_base), every
#           finding an error;
#   asan    the whole suite built with clang, -Werror -Wshadow, under AddressSanitizer +
#           UndefinedBehaviorSanitizer, and the coverage of src/ it reached (lines and branches);
#   tsan    the test groups of the threaded code under ThreadSanitizer;
#   fuzz    every fuzz target built with clang (-Werror -Wshadow) and run for a short while
#           from its corpus.
# Each step can be run alone: scripts/check.sh [format|tidy|asan|tsan|fuzz]...
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Parallel jobs: JOBS or CMAKE_BUILD_PARALLEL_LEVEL when set, else one per core.
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
fuzz_seconds=${QOR_FUZZ_SECONDS:-30}
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(format tidy asan tsan fuzz)

clang_werror="-Werror -Wshadow"

# The clang build of the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, which
# also gives clang-tidy its compilation database.
configure_asan() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$clang_werror" -DQOR_SANITIZE=ON \
    -DQOR_COVERAGE=ON -DQOR_BUILD_TESTS=ON -DQOR_BUILD_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
}

check_asan() {
  echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer, with a coverage report"
  # clang here (GCC builds the main suite): its -Wshadow and its analyses at -O1 have no false
  # alarms in the standard headers, so -Werror holds for the library, the tool and the tests.
  # The same build counts what the tests run (clang's source-based coverage), so the report
  # costs no build of its own.
  configure_asan
  cmake --build build-asan -j "$jobs"
  rm -rf build-asan/profiles
  # %4m: one pool of four files per program, merged into as the processes end.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp" LLVM_PROFILE_FILE="$PWD/build-asan/profiles/%4m.profraw" \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure
  coverage_report build-asan
}

# Lines and branches of src/ the tests ran, from the profiles of every instrumented program and
# library of a build: a line per folder, then the total.
coverage_report() {
  local build=$1
  llvm-profdata merge -sparse "$build"/profiles/*.profraw -o "$build/coverage.profdata"
  local objects=() f
  while IFS= read -r f; do
    llvm-readelf -S "$f" 2>/dev/null | grep -q __llvm_covfun && objects+=("-object=$f")
  done < <(find "$build" -path "$build/CMakeFiles" -prune -o -type f \( -name '*.so' -o -perm -u+x \) -print | sort)
  # The first program is named plainly, the others with -object.
  llvm-cov export -summary-only -instr-profile="$build/coverage.profdata" "${objects[0]#-object=}" \
    "${objects[@]:1}" "$PWD/src" >"$build/coverage.json"
  python3 - "$build/coverage.json" "$PWD/src/" <<'PY'
import json, sys
from collections import defaultdict
files = json.load(open(sys.argv[1]))["data"][0]["files"]
root = sys.argv[2]
folders = defaultdict(lambda: [0, 0, 0, 0])
for f in files:
    name = f["filename"][len(root):] if f["filename"].startswith(root) else f["filename"]
    folder = name.rsplit("/", 1)[0]
    s = f["summary"]
    for i, key in enumerate(("lines", "branches")):
        folders[folder][2 * i] += s[key]["covered"]
        folders[folder][2 * i + 1] += s[key]["count"]
def pct(a, b):
    return f"{100.0 * a / b:5.1f}%" if b else "   - "
total = [sum(v[i] for v in folders.values()) for i in range(4)]
print(f"{'coverage of src/':34} {'lines':>22} {'branches':>22}")
for folder in sorted(folders):
    v = folders[folder]
    print(f"  {folder:32} {pct(v[0], v[1])} {v[0]:7}/{v[1]:<7} {pct(v[2], v[3])} {v[2]:7}/{v[3]:<7}")
print(f"coverage: src/ lines {pct(total[0], total[1]).strip()} ({total[0]}/{total[1]}), "
      f"branches {pct(total[2], total[3]).strip()} ({total[2]}/{total[3]})")
PY
}

# The test groups whose code runs on several threads: the JPEG encoder's pool (and a forked
# child's), the Zip DLL's deflate on every core, per-thread handles, prompts and regional
# settings, the picture calls, the registry and concurrent file operations.
tsan_groups="core;files;archive;jpeg;io;platform;text"

check_tsan() {
  echo "== tests of the threaded code under ThreadSanitizer"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$clang_werror" -DQOR_SANITIZE_THREAD=ON \
    -DQOR_BUILD_TESTS=ON -DQOR_TEST_GROUPS="$tsan_groups" -DQOR_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/support/tsan.supp" \
    ctest --test-dir build-tsan -j "$jobs" --output-on-failure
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
    # Absolute: a target may change its current folder (the Zip DLL's works in one of its own),
    # and libFuzzer reads the corpus files as it runs them.
    local corpus="$PWD/tests/data/fuzz/$name"
    [ -d "$corpus" ] && args+=("$corpus")
    local dict="$PWD/fuzz/${name%_fuzz}.dict"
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

# The commit the tidy step compares with: QOR_TIDY_BASE; else where this branch left main; on
# main itself (as in CI's clone) the commit before the last.
tidy_base() {
  if [ -n "${QOR_TIDY_BASE:-}" ]; then
    echo "$QOR_TIDY_BASE"
  elif git rev-parse -q --verify main >/dev/null && [ "$(git rev-parse main)" != "$(git rev-parse HEAD)" ]; then
    git merge-base main HEAD
  elif git rev-parse -q --verify HEAD~1 >/dev/null; then
    echo HEAD~1
  fi
}

check_tidy() {
  local base; base=$(tidy_base)
  echo "== clang-tidy (.clang-tidy) on the files changed since ${base:-nothing}"
  [ -n "$base" ] || return 0
  configure_asan
  local changed; mapfile -t changed < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h')
  # Each changed source, and for a changed header the source of the same name beside it; only
  # what the compilation database knows (the Python module is not in the sanitizer build).
  local sources=() headers=() f
  for f in "${changed[@]}"; do
    case "$f" in
      *.h) headers+=("$f"); [ -f "${f%.h}.cpp" ] && sources+=("${f%.h}.cpp") ;;
      *) sources+=("$f") ;;
    esac
  done
  local known=()
  for f in $(printf '%s\n' "${sources[@]}" | sort -u); do
    grep -q "\"file\": \"$PWD/$f\"" build-asan/compile_commands.json && known+=("$f")
  done
  # Findings count in the changed files only: the sources, and the changed headers they include.
  local filter='^$'
  [ ${#headers[@]} -eq 0 ] || filter="^$PWD/($(printf '%s|' "${headers[@]}" | sed 's/|$//; s/\./\\./g'))$"
  if [ ${#known[@]} -gt 0 ]; then
    # (Its count of the warnings it did not show is left out.)
    printf '%s\n' "${known[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p build-asan --quiet --header-filter="$filter" 2>&1 |
      { grep -v '^[0-9]* warnings\? generated\.$' || true; }
  fi
  echo "${#known[@]} changed sources clean under clang-tidy"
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
    tsan) check_tsan ;;
    tidy) check_tidy ;;
    fuzz) check_fuzz ;;
    format) check_format ;;
    *) echo "usage: scripts/check.sh [format|tidy|asan|tsan|fuzz]..." >&2; exit 2 ;;
  esac
done
