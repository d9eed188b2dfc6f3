#!/usr/bin/env bash
# Prints a main settings file (com.Pelmoria.plist) holding the given keys and
# values, in order: settings-plist.sh KEY VALUE [KEY VALUE ...]
# The twenty settings a start reads should all be given.
set -euo pipefail
printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
while [ $# -ge 2 ]; do
  printf '\t<key>%s</key>\n\t<string>%s</string>\n' "$1" "$2"
  shift 2
done
printf '</dict></plist>\n'
