#!/usr/bin/env bash
# Builds the optimised `bench` preset and runs every benchmark. Each prints its figures next to
# a floor measured in the same run. Add a benchmark by adding its target to the list below.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

BENCHMARKS=(
  access_bench
  intake_bench
  boards_bench
  dashboard_bench
  charts_bench
)

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$JOBS" --target "${BENCHMARKS[@]}"
for b in "${BENCHMARKS[@]}"; do
  echo "== $b"
  "./build-bench/bench/$b"
done
