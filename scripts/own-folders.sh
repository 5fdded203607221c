#!/usr/bin/env bash
# Runs a command with a home and XDG folders of its own, removed after it:
# own-folders.sh COMMAND [ARGS...]
#
# A test must never read or write the developer's folders: a Parlune of theirs holds the data
# folder's lock and its module in the cache, and what a browser or the web view writes would
# stay behind. The caller's PARLUNE_DATA_DIR and PARLUNE_LIBRARY_DIR are dropped, so that what
# the test does not set itself falls into the folders made here.
set -euo pipefail

dir=$(mktemp -d "${TMPDIR:-/tmp}/parlune-folders.XXXXXX")
child=
cleanup() {
  # The folder goes also when the command was stopped: ctest's timeout ends the script first.
  if [ -n "$child" ]; then
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  rm -rf "$dir" || true
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

mkdir -m 700 "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/state" "$dir/runtime"
export HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache \
  XDG_STATE_HOME=$dir/state XDG_RUNTIME_DIR=$dir/runtime
unset PARLUNE_DATA_DIR PARLUNE_LIBRARY_DIR

"$@" &
child=$!
status=0
wait "$child" || status=$?
child=
exit "$status"
