#!/usr/bin/env bash
# End to end: Pelmoria started offscreen with a folder of 10,000 files as its
# argument and Auto Quit on, timed from start to exit less the designed 1.8 s
# start delay, against a bare rename() loop over the same workload.
# Run: bench/bench_e2e.sh [file count]   (builds first when needed)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[ -x "$build/src/pelmoria" ] && [ -x "$build/bench/rename_loop" ] || BUILD_DIR="$build" "$root/scripts/build.sh" -DPELMORIA_BENCH=ON >/dev/null
count="${1:-10000}"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home/Pictures" "$tmp/config" "$tmp/run" "$tmp/drop" "$tmp/floor-from" "$tmp/floor-to"
chmod 700 "$tmp/run"

# Auto Quit on, everything else as at first start.
{
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
  for kv in SubFolderStatus_=False AddFilesStatus_=False AutoQuitStatus_=True AutoSort1Status_=False \
    AutoSort2Status_=False AS1MenuIDX_=0 AS2MenuIDX_=0 "AS1Path_=No source folder." "AS2Path_=No source folder." \
    AS1SubFolder_=False AS2SubFolder_=False AutoStartup=False zzzzzz13_=False zzzzzz14_=False zzzzzz15_=False \
    zzzzzz16_=False zzzzzz17_=False zzzzzz18_=False zzzzzz19_=False zzzzzz20_=False; do
    printf '\t<key>%s</key>\n\t<string>%s</string>\n' "${kv%%=*}" "${kv#*=}"
  done
  printf '</dict></plist>\n'
} >"$tmp/config/com.Pelmoria.plist"

(cd "$tmp/drop" && for ((i = 0; i < count; i++)); do : >"photo-$i.jpg"; done)
(cd "$tmp/floor-from" && for ((i = 0; i < count; i++)); do : >"photo-$i.jpg"; done)
sync

start=$(date +%s.%N)
HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen \
  "$build/src/pelmoria" "$tmp/drop" 2>/dev/null
end=$(date +%s.%N)
sorted=$(find "$tmp/home/Pictures" -maxdepth 1 -type f | wc -l)

floor=$("$build/bench/rename_loop" "$tmp/floor-from" "$tmp/floor-to")

awk -v s="$start" -v e="$end" -v f="$floor" -v n="$count" -v sorted="$sorted" 'BEGIN {
  t = e - s - 1.8
  printf "files=%d sorted=%d\n", n, sorted
  printf "pelmoria_s=%.3f (start to exit less 1.8 s)\n", t
  printf "rename_s=%.4f\n", f
  printf "ratio_vs_rename=%.2f\n", t / f
}'
