#!/usr/bin/env bash
# Installs the packages, builds Pelmoria with warnings as errors and runs the
# whole test suite. SANITIZE=1 builds into ./build-sanitize (or $BUILD_DIR)
# with the address and undefined-behaviour sanitizers instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
args=(-DPELMORIA_WERROR=ON)
if [ "${SANITIZE:-0}" = 1 ]; then
  export BUILD_DIR="${BUILD_DIR:-$root/build-sanitize}"
  args+=(-DPELMORIA_SANITIZE=ON)
fi
"$root/scripts/build.sh" "${args[@]}"
cd "${BUILD_DIR:-$root/build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
