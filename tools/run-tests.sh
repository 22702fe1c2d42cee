#!/usr/bin/env bash
# Builds and runs every test: the normal build and its tests, a clang build of the libraries that
# checks the lock annotations (ground/thread_annotations.h), then unit and integration tests under
# AddressSanitizer + UndefinedBehaviorSanitizer (with libstdc++'s assertions), then the
# concurrency tests under ThreadSanitizer, then the extra stages of tools/tests.d/.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

run_preset() {
  local preset=$1
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$JOBS"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

run_preset default
echo "== clang build of the libraries (lock annotations checked, warnings as errors)"
cmake --preset clang >/dev/null
cmake --build --preset clang -j "$JOBS"
run_preset asan
run_preset tsan
for extra in tools/tests.d/*.sh; do
  [[ -e "$extra" ]] || continue
  echo "== $(basename "$extra" .sh)"
  bash "$extra"
done
echo "all test stages passed"
