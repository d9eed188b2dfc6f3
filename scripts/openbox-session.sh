#!/usr/bin/env bash
# Inside a (virtual) X display: starts the openbox window manager, waits until
# it manages the screen, runs the command given, stops the window manager and
# exits with the command's status.
#   scripts/openbox-session.sh COMMAND [ARGUMENT...]
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
