#!/usr/bin/env bash
# Runs a command on a real X server of its own: Xvfb on a free display with
# the openbox window manager, so windows are framed, activated and given the
# keyboard as on a desktop. The command runs with QT_QPA_PLATFORM=xcb.
# Exits 77 (a skip to ctest) where no X server can be started here.
#   tests/x11_session.sh [--size WIDTHxHEIGHT] COMMAND [ARGUMENT...]
set -uo pipefail
size=1280x800
if [ "${1:-}" = "--size" ]; then
  size="$2"
  shift 2
fi
for tool in Xvfb openbox xdpyinfo xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup.sh)"; exit 77; }
done

run="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT

# The server picks a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$run/display" 2>"$run/xvfb.log" &
server=$!
display=""
for _ in $(seq 100); do
  display="$(head -n1 "$run/display" 2>/dev/null)"
  [ -n "$display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$display" ] || ! DISPLAY=":$display" xdpyinfo >/dev/null 2>&1; then
  echo "skipped: Xvfb could not start here"
  sed 's/^/  /' "$run/xvfb.log"
  exit 77
fi
export DISPLAY=":$display"
QT_QPA_PLATFORM=xcb "$(dirname "$0")/../scripts/openbox-session.sh" "$@"
