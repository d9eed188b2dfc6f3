#!/usr/bin/env bash
# End to end: Pelmoria started offscreen with a folder of 10,000 files (or the
# given count) as its argument and Auto Quit on, timed from start to exit less
# the designed 1.8 s start delay, against a bare walk plus renameat2 loop over
# the same workload. With a second argument the files stand that many to a
# subfolder and "Subfolder" is on. The program runs under /usr/bin/time -v
# for its peak memory.
# Run: bench/bench_e2e.sh [file count] [files per subfolder]   (builds first when needed)
# BENCH_DIR puts the workload elsewhere than the default temporary folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[ -x "$build/src/pelmoria" ] && [ -x "$build/bench/rename_loop" ] || BUILD_DIR="$build" "$root/scripts/build.sh" -DPELMORIA_BENCH=ON >/dev/null
count="${1:-10000}"
per="${2:-0}"
subfolder=False
[ "$per" -gt 0 ] && subfolder=True

tmp="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/bench_e2e-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home/Pictures" "$tmp/config" "$tmp/run" "$tmp/drop" "$tmp/floor-from" "$tmp/floor-to"
chmod 700 "$tmp/run"

# Auto Quit on, "Subfolder" as asked, everything else as at first start.
{
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
  for kv in SubFolderStatus_=$subfolder AddFilesStatus_=False AutoQuitStatus_=True AutoSort1Status_=False \
    AutoSort2Status_=False AS1MenuIDX_=0 AS2MenuIDX_=0 "AS1Path_=No source folder." "AS2Path_=No source folder." \
    AS1SubFolder_=False AS2SubFolder_=False AutoStartup=False zzzzzz13_=False zzzzzz14_=False zzzzzz15_=False \
    zzzzzz16_=False zzzzzz17_=False zzzzzz18_=False zzzzzz19_=False zzzzzz20_=False; do
    printf '\t<key>%s</key>\n\t<string>%s</string>\n' "${kv%%=*}" "${kv#*=}"
  done
  printf '</dict></plist>\n'
} >"$tmp/config/com.Pelmoria.plist"

# Empty files photo-<i>.jpg, every name once in the whole tree.
fill() {
  if [ "$per" -gt 0 ]; then
    for ((first = 0; first < count; first += per)); do
      mkdir "$1/d$((first / per))"
      (cd "$1/d$((first / per))" && seq -f 'photo-%.0f.jpg' "$first" "$((first + per - 1 < count - 1 ? first + per - 1 : count - 1))" | xargs touch)
    done
  else
    (cd "$1" && seq -f 'photo-%.0f.jpg' 0 "$((count - 1))" | xargs touch)
  fi
}
fill "$tmp/drop"
fill "$tmp/floor-from"
sync

start=$(date +%s.%N)
HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen \
  /usr/bin/time -v -o "$tmp/time.txt" "$build/src/pelmoria" "$tmp/drop" 2>/dev/null
end=$(date +%s.%N)
sorted=$(find "$tmp/home/Pictures" -maxdepth 1 -type f | wc -l)
peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time.txt")

floor=$("$build/bench/rename_loop" "$tmp/floor-from" "$tmp/floor-to")

awk -v s="$start" -v e="$end" -v f="$floor" -v n="$count" -v sorted="$sorted" -v peak="$peak" -v per="$per" 'BEGIN {
  t = e - s - 1.8
  printf "files=%d per_folder=%s sorted=%d\n", n, per, sorted
  printf "peak_rss_mib=%.0f\n", peak / 1024
  printf "pelmoria_s=%.3f (start to exit less 1.8 s)\n", t
  printf "walk_renameat2_s=%.4f\n", f
  printf "ratio_vs_rename=%.2f\n", t / f
}'
