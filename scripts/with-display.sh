#!/usr/bin/env bash
# Runs a command inside its own D-Bus session and a fresh Xvfb display, as the window
# tests need: with-display.sh COMMAND [ARGS...]
set -euo pipefail
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
