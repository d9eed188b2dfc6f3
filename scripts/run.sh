#!/usr/bin/env bash
# Installs the packages, builds the program alone (not the tests) and starts it.
# Arguments are passed on (files or folders to sort).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
TARGET=pelmoria "$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/src/pelmoria" "$@"
