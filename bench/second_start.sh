#!/usr/bin/env bash
# The second start: with a first instance running under Xvfb in a D-Bus session of its own,
# RUNS second starts timed from exec to their exit 0 after the hand-over, beside as many bare
# `gdbus call`s of the same method; medians and their ratio, on all cores and with the whole
# session on two (taskset -c 0,1; TWO_CORES=2,3 picks others). Target: second start <= 5 x the
# bare call. PARLUNE_BINARY times another build of the program (for a before/after comparison).
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${PARLUNE_BINARY:-$build/parlune}")
timer=$build/bench/spawn_bench
runs=${RUNS:-30}
name=com.parlune.app.SingleInstance
path=/com/parlune/app/SingleInstance

median() { sed -n 's/.*median=\([0-9.]*\).*/\1/p'; }

if [ "${2:-}" = --in-session ]; then
  tmp=$(mktemp -d)
  first=""
  cleanup() {
    # The first instance ends by the signal: that is no failure of the run.
    if [ -n "$first" ]; then
      kill "$first" 2>/dev/null || true
      wait "$first" 2>/dev/null || true
    fi
    rm -rf "$tmp"
  }
  trap cleanup EXIT
  # A fresh user: nothing remembered, and no platform to talk to (port 9 refuses).
  export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/share XDG_CACHE_HOME=$tmp/cache
  export PARLUNE_DATA_DIR=$tmp/data PARLUNE_LIBRARY_DIR=$tmp/library PARLUNE_API=http://127.0.0.1:9
  mkdir -p "$HOME"
  cd "$tmp"
  "$bin" >"$tmp/first.log" 2>&1 &
  first=$!
  owner() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | sed -n 's/.*uint32 \([0-9]*\).*/\1/p'
  }
  for _ in $(seq 600); do
    [ "$(owner)" = "$first" ] && xdotool search --onlyvisible --pid "$first" >/dev/null 2>&1 && break
    kill -0 "$first" 2>/dev/null || { echo "the first instance ended:"; cat "$tmp/first.log"; exit 1; }
    sleep 0.1
  done
  [ "$(owner)" = "$first" ] || { echo "the first instance did not take the name"; exit 1; }
  sleep 3  # let the first instance finish loading its page
  "$timer" 3 "$bin" >/dev/null  # warm the page cache
  ours=$("$timer" "$runs" "$bin" --some argument)
  bare=$("$timer" "$runs" gdbus call --session --timeout 5 --dest "$name" --object-path "$path" \
    --method org.SingleInstance.DBus.ExecuteCallback "['$bin', '--some', 'argument']" "'$tmp'")
  [ "$(owner)" = "$first" ] || { echo "the first instance lost the name"; exit 1; }
  o=$(echo "$ours" | median)
  b=$(echo "$bare" | median)
  r=$(awk -v o="$o" -v b="$b" 'BEGIN { printf "%.2f", o / b }')
  ok=$(awk -v r="$r" 'BEGIN { print r <= 5 ? "ok" : "MISSED" }')
  echo "  second start ${ours} | gdbus call ${bare}"
  echo "  second start / gdbus call (medians of $runs) ${r} (target <= 5: ${ok})"
  exit
fi

[ -x "$bin" ] || { echo "missing $bin: build first"; exit 1; }
[ -x "$timer" ] || { echo "missing $timer: build first"; exit 1; }
for tool in gdbus xvfb-run dbus-run-session xdotool taskset; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
status=0
echo "$(nproc) cores:"
"$here/../scripts/with-display.sh" bash "$0" "$build" --in-session || status=1
two=${TWO_CORES:-0,1}
echo "2 cores (taskset -c $two):"
taskset -c "$two" "$here/../scripts/with-display.sh" bash "$0" "$build" --in-session || status=1
exit $status
