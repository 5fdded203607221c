#!/usr/bin/env bash
# Runs a command inside its own D-Bus session and a fresh Xvfb display, as the window
# tests need: with-display.sh COMMAND [ARGS...]
# Parallel runs start their search for a free display at different numbers, so two
# xvfb-run calls do not race for the same one.
set -euo pipefail
exec dbus-run-session -- xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
