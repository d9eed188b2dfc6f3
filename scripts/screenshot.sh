#!/usr/bin/env bash
# Starts Pelmoria under Xvfb, with a window manager (openbox) drawing frames as
# on a desktop, in a temporary home, and writes PNGs of the main window (idle,
# the whole screen with the window where a first start puts it, with the row
# of a file that a sort kept, and during a sort with its replace question
# open), the About window, the message window, the preferences window's pages
# and the rule editor to ./screenshots (or $1),
# at display scale $2 (default 1; QT_SCALE_FACTOR) on a screen of $3 pixels
# (WIDTHxHEIGHT, default 1280x800).
#   scripts/screenshot.sh shots-1.25 1.25 1366x768
# Builds first when the program is missing (BUILD_DIR, default ./build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="$(realpath -m "${1:-$root/screenshots}")"
scale="${2:-1}"
size="${3:-1280x800}"
if [[ ! "$size" =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "screen size must be WIDTHxHEIGHT, e.g. 1366x768: $size" >&2
  exit 2
fi
[ -x "$build/src/devtools/pelmoria_dev" ] || BUILD_DIR="$build" TARGET=pelmoria_dev "$root/scripts/build.sh"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/config" "$out"
# Two of the default rules' folders exist, so the rule count reads "2 of 5";
# some options and watch slot 1 are on, so the pills show both colours;
# watch slot 2 names a folder that has gone, so its path shows red and its
# box stays off in the preferences window.
mkdir -p "$tmp/home/Pictures" "$tmp/home/Music"
settings=(SubFolderStatus_ True AddFilesStatus_ True AutoQuitStatus_ False AutoSort1Status_ True
  AutoSort2Status_ True AS1MenuIDX_ 2 AS2MenuIDX_ 12 AS1Path_ "$tmp/home/Pictures/" AS2Path_ "$tmp/home/Scans/"
  AS1SubFolder_ True AS2SubFolder_ False AutoStartup True)
for n in 13 14 15 16 17 18 19 20; do settings+=("zzzzzz${n}_" False); done
"$root/scripts/settings-plist.sh" "${settings[@]}" >"$tmp/config/com.Pelmoria.plist"

chmod 700 "$tmp"
# Inside the virtual display: the window manager first, then Pelmoria.
HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp" QT_SCALE_FACTOR="$scale" \
  timeout 60 xvfb-run -a -s "-screen 0 ${size}x24" \
  "$root/scripts/openbox-session.sh" "$build/src/devtools/pelmoria_dev" --screenshots "$out"
ls -1 "$out"/*.png
