#!/usr/bin/env bash
# Starts Pelmoria under Xvfb with openbox, in a D-Bus session with the
# accessibility bus and Qt's accessibility bridge switched on, in a temporary
# home, and prints the AT-SPI tree of every window as scripts/a11y-tree.py
# reads it (with --open: after opening the preferences window, the rule
# editor and the About window). Needs at-spi2-core and python3-pyatspi
# (Debian packages), not needed by the test suite.
# Builds first when the program is missing (BUILD_DIR, default ./build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[ -x "$build/src/pelmoria" ] || BUILD_DIR="$build" TARGET=pelmoria "$root/scripts/build.sh"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
mkdir -p "$tmp/home/Pictures" "$tmp/config"
# Some options and watch slot 1 on, so pills read both on and off.
settings=(SubFolderStatus_ True AddFilesStatus_ True AutoQuitStatus_ False AutoSort1Status_ True
  AutoSort2Status_ False AS1MenuIDX_ 2 AS2MenuIDX_ 0 AS1Path_ "$tmp/home/Pictures/" AS2Path_ "No source folder."
  AS1SubFolder_ True AS2SubFolder_ False AutoStartup False)
for n in 13 14 15 16 17 18 19 20; do settings+=("zzzzzz${n}_" False); done
"$root/scripts/settings-plist.sh" "${settings[@]}" >"$tmp/config/com.Pelmoria.plist"
cat >"$tmp/session.sh" <<'SESSION'
#!/usr/bin/env bash
# Inside the virtual display, the D-Bus session and the window manager.
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$1" >/dev/null 2>&1 &
program=$!
sleep 3
shift
/usr/bin/python3 "$@"
status=$?
kill "$program" "$bus" 2>/dev/null
exit $status
SESSION
chmod +x "$tmp/session.sh"
HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp" \
  timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- "$root/scripts/openbox-session.sh" "$tmp/session.sh" "$build/src/pelmoria" "$root/scripts/a11y-tree.py" "$@"
