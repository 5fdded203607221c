#!/usr/bin/env bash
# Shows that the tests keep to folders of their own. A "user" has a home with some files of
# theirs and a Parlune running from it; in that same home, XDG folders, display and session bus
# the tests run: `make test`, or ctest with the arguments given. Passes when the tests pass, the
# user's Parlune still runs and owns its name, and the user's folders are as they were, byte for
# byte (content, modes and times).
#
#   scripts/check-own-folders.sh [-b BUILD] [CTEST ARGUMENTS...]
#
# BUILD is the test build folder (build-test). With ctest arguments the build must be there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=build-test
if [ "${1:-}" = -b ]; then
  build=$2
  shift 2
fi
case $build in /*) ;; *) build=$root/$build ;; esac

if [ "${1:-}" != --in-session ]; then
  [ $# -gt 0 ] || make -C "$root" build-test TEST_BUILD="$build"
  exec "$root/scripts/with-display.sh" bash "$0" -b "$build" --in-session "$@"
fi
shift

user=$(mktemp -d "${TMPDIR:-/tmp}/parlune-user.XXXXXX")
program=
cleanup() {
  if [ -n "$program" ]; then
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  rm -rf "$user"
}
trap cleanup EXIT

# What the user had before: a few files of their own in the places the tests would write to.
home=$user/home
runtime=$user/runtime
mkdir -p "$home/.config/chromium" "$home/.local/share/com.parlune.app" "$home/.cache" "$home/Parlune Games/kept"
mkdir -m 700 "$runtime"
echo '{"closeToTray":false}' >"$home/.config/com.parlune.app.notes"
echo 'the user’s own file' >"$home/Parlune Games/kept/readme.txt"
echo 'Local State of the user’s browser' >"$home/.config/chromium/Local State"

# The user's session: everything comes from their home and the default places below it.
export HOME=$home XDG_RUNTIME_DIR=$runtime
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME PARLUNE_DATA_DIR PARLUNE_LIBRARY_DIR

# Their Parlune, against a closed loopback port (no platform: nothing leaves this machine).
PARLUNE_API=http://127.0.0.1:9 "$build/parlune" >"$user/parlune.log" 2>&1 &
program=$!

owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID com.parlune.app.SingleInstance 2>/dev/null |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}
# Up when it owns the name and has made what it makes at start-up: the lock of the data folder,
# its module, the store's cache and the tray icon.
settled() {
  [ "$(owner)" = "$program" ] &&
    [ -e "$home/.local/share/com.parlune.app/parlune.lock" ] &&
    [ -d "$home/.local/share/com.parlune.app/cache" ] &&
    compgen -G "$home/.cache/parlune/program-*.so" >/dev/null &&
    [ -e "$runtime/com.parlune.app/tray-icon.png" ]
}
deadline=$((SECONDS + 120))
until settled; do
  if ! kill -0 "$program" 2>/dev/null || [ "$SECONDS" -gt "$deadline" ]; then
    echo "check-own-folders: the user's Parlune did not start" >&2
    tail -n 20 "$user/parlune.log" >&2
    exit 1
  fi
  sleep 0.1
done

snapshot() {
  (cd "$user" && find home runtime -printf '%y %m %U %T@ %s %l %p\n' | LC_ALL=C sort -k7 &&
    find home runtime -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}
snapshot >"$user/before"

status=0
if [ $# -gt 0 ]; then
  (cd "$build" && ctest --output-on-failure -j "${JOBS:-3}" "$@") || status=$?
else
  make -C "$root" test TEST_BUILD="$build" JOBS="${JOBS:-3}" || status=$?
fi
[ "$status" -eq 0 ] || echo "check-own-folders: the tests failed ($status)" >&2

snapshot >"$user/after"
if ! diff -u "$user/before" "$user/after" >"$user/changes"; then
  echo "check-own-folders: the tests changed the user's folders:" >&2
  cat "$user/changes" >&2
  status=1
fi
if [ "$(owner)" != "$program" ]; then
  echo "check-own-folders: the user's Parlune no longer runs or lost its name" >&2
  status=1
fi
[ "$status" -ne 0 ] || echo "check-own-folders: the tests passed and left the user's folders as they were"
exit "$status"
