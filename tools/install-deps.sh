#!/usr/bin/env bash
# Installs what building, running and testing the station needs, and only what is missing.
# Idempotent: with everything present it makes no network request and takes well under a second.
set -euo pipefail

DEBIAN_PACKAGES=(
  g++ clang cmake ninja-build make pkg-config
  libboost1.81-dev rapidjson-dev libutf8proc-dev
  libgtest-dev libbenchmark-dev
)
# Extra lists other parts of the build ask for (browser tests, Windows cross build, ...).
for extra in "$@"; do
  case "$extra" in
    browser) DEBIAN_PACKAGES+=(nodejs npm chromium fonts-noto-color-emoji) ;;
    web) DEBIAN_PACKAGES+=(nodejs npm) ;;
    windows) DEBIAN_PACKAGES+=(g++-mingw-w64-x86-64-posix wine64 python3) ;;
    *) echo "install-deps: unknown extra '$extra'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  # node/npm may come from elsewhere on a developer machine; a working command is enough.
  case "$pkg" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
    chromium) command -v chromium >/dev/null 2>&1 && continue ;;
  esac
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
