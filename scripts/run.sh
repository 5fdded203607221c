#!/usr/bin/env bash
# Starts the launcher from the build folder given as $1. Without PARLUNE_API it talks to the
# development platform (tools/devplatform) on 127.0.0.1, started here and stopped with it.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
dev="$build/tools/devplatform/parlune-devplatform"
if [ -z "${PARLUNE_API+x}" ] && [ -x "$dev" ]; then
  port_file=$(mktemp -u)
  games=(--games "$root/tools/devplatform/games")
  # The demo builds (tools/demo-games), packed at build time.
  [ -d "$build/tools/demo-games/games" ] && games+=(--games "$build/tools/demo-games/games")
  "$dev" "${games[@]}" --port-file "$port_file" &
  dev_pid=$!
  trap 'kill "$dev_pid" 2>/dev/null || true; rm -f "$port_file"' EXIT
  for _ in $(seq 200); do [ -s "$port_file" ] && break; sleep 0.05; done
  [ -s "$port_file" ] || { echo "run: the development platform did not start" >&2; exit 1; }
  PARLUNE_API="http://127.0.0.1:$(cat "$port_file")"
  export PARLUNE_API
  "$build/parlune"
  exit
fi
exec "$build/parlune"
