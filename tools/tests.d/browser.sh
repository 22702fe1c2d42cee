#!/usr/bin/env bash
# Browser tests of the dashboard: playwright-core drives Debian's Chromium (headless) against the
# real executable of the default build, each test with its own data folder and loopback ports.
# The screenshot the tests take is left in test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash tools/install-deps.sh browser
exe=${NH3_STATION_EXE:-build/nh3-station}
if [[ ! -x "$exe" || ! -d web/node_modules ]]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "${JOBS:-$(nproc)}" --target nh3-station
fi

# The page's TypeScript, type-checked (the bundle itself is built by esbuild, which does not).
(cd web && node_modules/.bin/tsc -p .)

# Packages of the tests (and of the renderer harness, which bundles web/src with web's esbuild).
cd tests/browser
stamp=node_modules/.nh3-installed
if [[ ! -e "$stamp" || package-lock.json -nt "$stamp" ]]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch "$stamp"
fi
export NH3_STATION_EXE=$(realpath "../../$exe")
# One file at a time (each starts its own stations), which also works with Debian's Node 18.
for file in *.test.mjs; do
  node --test "$file"
done
