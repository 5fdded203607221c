#!/bin/sh
# Runs the web tests N times in a row and prints each run's result and time: a check that they do
# not depend on the machine's speed. Developer tool, not part of the test run.
#
#   test/soak.sh [-c CPUS] [-l LOAD] [N] [-- vitest arguments]
#     -c 0,1   run on these cores only (taskset)
#     -l 2     that many busy loops on the same cores while the tests run
set -eu
cd "$(dirname "$0")/.."
cpus=''
load=0
while getopts c:l: opt; do
  case $opt in
    c) cpus=$OPTARG ;;
    l) load=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
runs=${1:-10}
[ $# -gt 0 ] && shift
[ "${1:-}" = -- ] && shift

pin() { if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi; }

loaders=''
stop() { for p in $loaders; do kill "$p" 2>/dev/null || true; done; }
trap stop EXIT INT TERM
i=0
while [ "$i" -lt "$load" ]; do
  # Started directly, so that $! is the loop itself and stop() ends it.
  if [ -n "$cpus" ]; then taskset -c "$cpus" yes > /dev/null & else yes > /dev/null & fi
  loaders="$loaders $!"
  i=$((i + 1))
done

log=$(mktemp -d "${TMPDIR:-/tmp}/parlune-soak.XXXXXX")
passed=0
n=1
while [ "$n" -le "$runs" ]; do
  start=$(date +%s)
  if CI=true pin npx --no-install vitest run "$@" >"$log/run-$n.log" 2>&1; then
    result=pass
    passed=$((passed + 1))
  else
    result="FAIL ($log/run-$n.log)"
  fi
  echo "run $n: $result in $(($(date +%s) - start)) s"
  n=$((n + 1))
done
echo "$passed of $runs passed (cores: ${cpus:-all}, busy loops: $load)"
