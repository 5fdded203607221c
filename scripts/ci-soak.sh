#!/usr/bin/env bash
# Runs the whole CI (.ci/run, as CI does: CI=true, no standard input) N times in a row, each
# time on a fresh clone of the current commit, and prints each run's result and time.
# A developer's proof that the suite passes every time; not part of CI.
#
#   scripts/ci-soak.sh [-c CPUS] [-l] [-k] N
#     -c CPUS  run pinned to these CPUs (taskset list, e.g. 0,1 for a 2-core machine)
#     -l       load every CPU the runs may use with one busy process each, for the whole soak
#     -k       keep each run's clone and log (default: keep only the logs of failed runs)
set -euo pipefail

cpus=""
load=0
keep=0
while getopts "c:lk" opt; do
  case "$opt" in
    c) cpus="$OPTARG" ;;
    l) load=1 ;;
    k) keep=1 ;;
    *) sed -n '2,10p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
runs="${1:-}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { sed -n '2,10p' "$0" >&2; exit 2; }

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
  echo "ci-soak: uncommitted changes are not part of the soak (it runs $commit)" >&2
work=$(mktemp -d "${TMPDIR:-/tmp}/parlune-soak.XXXXXX")

pin=()
if [ -n "$cpus" ]; then
  pin=(taskset -c "$cpus")
fi

loaders=()
stop_load() {
  for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done
  loaders=()
}
trap stop_load EXIT
if [ "$load" -eq 1 ]; then
  count=$("${pin[@]}" nproc)
  for _ in $(seq 1 "$count"); do
    # The loaders end with the soak, and in any case after 4 hours.
    "${pin[@]}" timeout 4h sh -c 'while :; do :; done' &
    loaders+=($!)
  done
fi

echo "ci-soak: $runs runs of $commit${cpus:+ on CPUs $cpus}$([ "$load" -eq 1 ] && echo ' under load')"
passed=0
for i in $(seq 1 "$runs"); do
  clone="$work/run-$i"
  git clone -q "$repo" "$clone"
  git -C "$clone" checkout -q "$commit"
  # CI finds shared/ beside the clone, read-only.
  if [ -d "$repo/../shared" ] && [ ! -e "$work/shared" ]; then
    cp -r "$repo/../shared" "$work/shared"
    chmod -R a-w "$work/shared"
  fi
  start=$(date +%s)
  if (cd "$clone" && CI=true "${pin[@]}" bash .ci/run </dev/null >"$work/run-$i.log" 2>&1); then
    result="passed"
    passed=$((passed + 1))
  else
    result="FAILED"
  fi
  seconds=$(($(date +%s) - start))
  summary=$(grep -E "tests passed|tests failed" "$work/run-$i.log" | tail -n 1 || true)
  echo "run $i: $result in ${seconds} s${summary:+ ($summary)}"
  if [ "$result" = "FAILED" ]; then
    grep -E "\(Failed\)|\(Timeout\)|\*\*\*Failed|\*\*\*Timeout" "$work/run-$i.log" | sed 's/^/  /' || true
    echo "  log: $work/run-$i.log"
  elif [ "$keep" -eq 0 ]; then
    rm -f "$work/run-$i.log"
  fi
  [ "$keep" -eq 1 ] || rm -rf "$clone"
done
echo "ci-soak: $passed of $runs runs passed"
[ "$passed" -eq "$runs" ]
