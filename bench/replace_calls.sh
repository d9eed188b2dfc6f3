#!/usr/bin/env bash
# Counts the system calls a file of bench_replace's file-layer loop: runs one
# round under `strace -f -o` and counts the calls of the benchmark's own
# process between the marks it leaves around that loop (see
# bench/bench_replace.cpp), divided by the files; then the calls by name.
#
#   BUILD_DIR=build bench/replace_calls.sh [bench_replace options, e.g. --source-dir /dev/shm]
#   BENCH=/path/to/bench_replace bench/replace_calls.sh [options]    (another build's program)
set -euo pipefail
bench="${BENCH:-${BUILD_DIR:-build}/bench/bench_replace}"
files=1000
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
    [[ ${args[i]} == --files ]] && files=${args[i + 1]}
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
strace -f -o "$log" "$bench" --rounds 1 "$@" >/dev/null
awk -v files="$files" '
    /\/bench_replace-mark\/file-layer-begin/ { pid = $1; on = 1; next }
    /\/bench_replace-mark\/file-layer-end/ { on = 0; next }
    on && $1 == pid && !/resumed>/ && !/^[0-9]+ +(\+\+\+|---)/ {
        name = $2; sub(/\(.*/, "", name); ++calls[name]; ++total
    }
    END {
        printf "calls_per_file=%.1f\n", total / files
        for (n in calls) printf "  %-16s %.2f\n", n, calls[n] / files | "sort -k2 -nr"
    }' "$log"
