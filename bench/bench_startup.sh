#!/usr/bin/env bash
# Start-up time of Pelmoria: from starting the process to its main window
# being drawn for the first time. Runs the program RUNS times (default 10) in
# a fresh temporary home ("first start": the settings files are written) and
# RUNS times again in that home ("later start"), and prints the medians in ms.
# PLATFORM=xcb (default, under a private Xvfb) or PLATFORM=offscreen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${RUNS:-10}"
platform="${PLATFORM:-xcb}"
[ -x "$build/src/devtools/pelmoria_dev" ] || BUILD_DIR="$build" "$root/scripts/build.sh"

tmp="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

if [ "$platform" = xcb ]; then
  display=":$((90 + RANDOM % 400))"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  if command -v xdpyinfo >/dev/null; then
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
  else
    sleep 1
  fi
  export DISPLAY="$display"
fi
export QT_QPA_PLATFORM="$platform" XDG_RUNTIME_DIR="$tmp"

# One start; prints the milliseconds from exec to the first drawing.
one_start() {
  local home="$1" start shown
  start=$(date +%s%3N)
  shown=$(HOME="$home/home" XDG_CONFIG_HOME="$home/config" \
    timeout 30 "$build/src/devtools/pelmoria_dev" --startup-probe 2>/dev/null | sed -n 's/^shown_epoch_ms=\([0-9]*\).*/\1/p')
  [ -n "$shown" ] || { echo "pelmoria did not show its window" >&2; exit 1; }
  echo $((shown - start))
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

first=()
later=()
for i in $(seq "$runs"); do
  mkdir -p "$tmp/f$i/home" "$tmp/f$i/config"
  first+=("$(one_start "$tmp/f$i")")
done
for _ in $(seq "$runs"); do
  later+=("$(one_start "$tmp/f1")")
done

echo "platform=$platform runs=$runs"
echo "first_start_ms: ${first[*]}"
echo "later_start_ms: ${later[*]}"
echo "first_start_median_ms=$(printf '%s\n' "${first[@]}" | median)"
echo "startup_median_ms=$(printf '%s\n' "${later[@]}" | median)"
