#!/usr/bin/env bash
# The Windows build: cross-compiles nh3-station.exe with mingw-w64, then runs it under Wine
# (headless, private prefix, loopback ports) and checks it from Linux.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/install-deps.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${JOBS:-$(nproc)}"
python3 tests/windows/wine_smoke.py build-windows/nh3-station.exe
