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
  recording_bench
  charts_bench
)

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$JOBS" --target "${BENCHMARKS[@]}"
for b in "${BENCHMARKS[@]}"; do
  echo "== $b"
  "./build-bench/bench/$b"
done

# The dashboard in headless Chromium (script size, page load, chart draw and update): needs the
# browser tests' packages and Debian's Chromium, installed as the browser tests install them.
bash tools/install-deps.sh browser
(cd tests/browser && { [[ -e node_modules/.nh3-installed && ! package-lock.json -nt node_modules/.nh3-installed ]] ||
  { npm ci --no-audit --no-fund --loglevel=error && touch node_modules/.nh3-installed; }; })
cmake --build --preset bench -j "$JOBS" --target nh3-station
echo "== browser_bench"
node bench/browser_bench.mjs build-bench/nh3-station
