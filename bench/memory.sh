#!/usr/bin/env bash
# Idle memory of the program on the store screen, signed out, against the development platform,
# beside the WebKitGTK MiniBrowser on a fixed page of twelve cards (grid12.html), both under their
# own Xvfb display at the program's window size. Figure: the summed PSS of each process tree (the
# program or MiniBrowser plus its web and network processes), read once it has settled.
# Target: the program <= 1.3 x MiniBrowser.
#   MINIBROWSER   the reference browser (default: the one WebKitGTK installs)
#   SETTLE_MIN    seconds at least between the page's arrival and the reading (default 8)
#   ROUNDS        readings of each (default 1); the median is compared
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
root=$(dirname "$here")

if [ -z "${PARLUNE_BENCH_DISPLAY:-}" ]; then
  export PARLUNE_BENCH_DISPLAY=1
  exec bash "$root/scripts/with-display.sh" bash "$0" "$build"
fi

bin=$build/parlune
dev=$build/tools/devplatform/parlune-devplatform
demo=$build/tools/demo-games/games
mini=${MINIBROWSER:-}
if [ -z "$mini" ]; then
  for d in "$(pkg-config --variable=libdir webkit2gtk-4.1 2>/dev/null || true)" /usr/lib/x86_64-linux-gnu /usr/lib64 /usr/lib; do
    [ -n "$d" ] && [ -x "$d/webkit2gtk-4.1/MiniBrowser" ] && { mini=$d/webkit2gtk-4.1/MiniBrowser; break; }
  done
fi
[ -x "$bin" ] || { echo "missing $bin: build first"; exit 1; }
[ -x "$dev" ] || { echo "missing $dev: build first"; exit 1; }
[ -n "$mini" ] && [ -x "$mini" ] || { echo "missing MiniBrowser (package libwebkit2gtk-4.1-0); set MINIBROWSER"; exit 1; }
for tool in xdotool awk; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
settle_min=${SETTLE_MIN:-8}
rounds=${ROUNDS:-1}
width=1280 height=800

work=$(mktemp -d "${TMPDIR:-/tmp}/parlune-memory.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The process and all its descendants (the web processes may sit below a sandbox helper).
tree() {
  local all=("$1") i=0 kids
  while [ "$i" -lt "${#all[@]}" ]; do
    kids=$(cat /proc/"${all[$i]}"/task/*/children 2>/dev/null || true)
    for k in $kids; do all+=("$k"); done
    i=$((i + 1))
  done
  echo "${all[@]}"
}
# "total_kib name:kib name:kib ..." for the tree.
pss() {
  local total=0 parts="" p kib name
  for p in $(tree "$1"); do
    kib=$(awk '/^Pss:/ { print $2 }' /proc/"$p"/smaps_rollup 2>/dev/null || true)
    [ -n "$kib" ] || continue
    name=$(cat /proc/"$p"/comm 2>/dev/null || echo "?")
    total=$((total + kib))
    parts+=" $name:$kib"
  done
  echo "$total$parts"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
describe() {
  local first=1 part out=""
  for part in $1; do
    if [ "$first" = 1 ]; then out="$(mib "$part") MiB"; first=0; else out+=", ${part%%:*} $(mib "${part##*:}")"; fi
  done
  echo "$out"
}

# Waits for the window of a process to map; the window's id.
window_of() {
  local pid=$1 id
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || { echo "the process $pid ended before its window mapped" >&2; return 1; }
    id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window of process $pid" >&2
  return 1
}

# Reads the tree's PSS once a second, from $settle_min seconds on, until four readings in a
# row lie within 3 MiB of each other (at most 40 s); prints the last reading.
settled() {
  local pid=$1 reading t=0 lo hi history=()
  while :; do
    kill -0 "$pid" 2>/dev/null || { echo "the process $pid ended while being measured" >&2; return 1; }
    reading=$(pss "$pid")
    history+=("${reading%% *}")
    t=$((t + 1))
    if [ "$t" -ge "$settle_min" ] && [ "${#history[@]}" -ge 4 ]; then
      read -r lo hi < <(printf '%s\n' "${history[@]: -4}" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo, hi }')
      [ $((hi - lo)) -le 3072 ] && break
    fi
    [ "$t" -ge 40 ] && { echo "(not settled after 40 s)" >&2; break; }
    sleep 1
  done
  echo "$reading"
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The development platform, once for all rounds.
games=(--games "$root/tools/devplatform/games")
[ -d "$demo" ] && games+=(--games "$demo")
"$dev" "${games[@]}" --port-file "$work/port" >"$work/devplatform.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "the development platform did not start"; exit 1; }
api="http://127.0.0.1:$(cat "$work/port")"

program_round() {
  local home=$work/home-$1 pid win
  mkdir -p "$home"
  # Its own home: no settings, window state, sign-in or caches of an earlier run.
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    PARLUNE_DATA_DIR=$home/data/parlune PARLUNE_LIBRARY_DIR=$home/games PARLUNE_API=$api \
    "$bin" >"$work/parlune-$1.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  win=$(window_of "$pid") || return 1
  # The store screen has asked for its data once the answer sits in the response cache.
  for _ in $(seq 600); do
    compgen -G "$home/data/parlune/cache/a__api_launcher_home.*" >/dev/null && break
    sleep 0.1
  done
  compgen -G "$home/data/parlune/cache/a__api_launcher_home.*" >/dev/null ||
    { echo "the store screen never asked for its data" >&2; stop "$pid"; return 1; }
  settled "$pid" >"$work/reading"
  stop "$pid"
}

mini_round() {
  local home=$work/mini-$1 pid win
  mkdir -p "$home"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    "$mini" "file://$here/grid12.html" >"$work/minibrowser-$1.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  win=$(window_of "$pid") || return 1
  xdotool windowsize "$win" "$width" "$height" 2>/dev/null || true
  settled "$pid" >"$work/reading"
  stop "$pid"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

ours=() theirs=()
for r in $(seq "$rounds"); do
  program_round "$r" || { cat "$work/parlune-$r.log" >&2; exit 1; }
  reading=$(cat "$work/reading")
  echo "program:     $(describe "$reading")"
  ours+=("${reading%% *}")
  mini_round "$r" || { cat "$work/minibrowser-$r.log" >&2; exit 1; }
  reading=$(cat "$work/reading")
  echo "MiniBrowser: $(describe "$reading")"
  theirs+=("${reading%% *}")
done
a=$(printf '%s\n' "${ours[@]}" | median)
b=$(printf '%s\n' "${theirs[@]}" | median)
ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print r <= 1.3 ? "ok" : "MISSED" }')
echo "idle memory (summed PSS, store screen): program $(mib "$a") MiB, MiniBrowser on grid12.html $(mib "$b") MiB; ratio $ratio (target <= 1.3) $verdict"
