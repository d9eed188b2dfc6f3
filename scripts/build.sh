#!/usr/bin/env bash
# Configures and builds Pelmoria into ./build (or $BUILD_DIR). Extra arguments
# go to CMake's configure step (e.g. -DPELMORIA_WERROR=ON); with TARGET set,
# only that target is built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" ${TARGET:+--target "$TARGET"}
