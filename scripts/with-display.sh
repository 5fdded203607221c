#!/usr/bin/env bash
# Runs a command inside its own D-Bus session and its own Xvfb display, as the window
# tests need: with-display.sh COMMAND [ARGS...]. The command also gets a home and XDG folders
# of its own (scripts/own-folders.sh): the bus and the program write there.
#
# The server picks a free display number itself (-displayfd), so parallel runs never race
# for one, and it never resets (-noreset): a server that resets when its last client leaves
# refuses whoever connects during the reset, which made one program start now and then fail
# with "Failed to initialize gtk backend!" on a display that served the starts around it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/parlune-display.XXXXXX")
xvfb_pid=
status=0
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ] && [ -s "$dir/xvfb.log" ]; then
    # Less the lines of the display numbers it tried and found taken.
    echo "with-display: the X server's log:" >&2
    grep -v -e "server already running" -e "SocketCreateListener() failed" "$dir/xvfb.log" | tail -n 20 >&2 || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'status=143; exit 143' TERM INT HUP

fail() {
  status=1
  echo "with-display: $*" >&2
  exit 1
}

auth="$dir/Xauthority"
cookie=$(mcookie)
touch "$auth"
# The server takes every cookie of its file, whatever display the entry names.
xauth -q -f "$auth" add :0 . "$cookie"
mkfifo "$dir/displayfd"
Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$auth" -screen 0 1920x1080x24 \
  3>"$dir/displayfd" >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!
number=
read -r -t 60 number <"$dir/displayfd" || true
[ -n "$number" ] || fail "the X server did not start"
display=":$number"
xauth -q -f "$auth" add "$display" . "$cookie"

# Known good before the command starts: the display answers a client with our cookie.
tries=0
until DISPLAY=$display XAUTHORITY=$auth xdpyinfo >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -lt 50 ] || fail "display $display does not answer"
  sleep 0.1
done

set +e
DISPLAY=$display XAUTHORITY=$auth "$here/own-folders.sh" dbus-run-session -- "$@"
status=$?
set -e
exit "$status"
