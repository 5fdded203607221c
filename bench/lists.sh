#!/usr/bin/env bash
# A catalogue answer of thousands of games: the relay's cost beside one parse of the body
# (target: the relay's own part <= 2 x one parse), and the search screen in headless Chromium
# (target for 3,000 games: cards drawn within 200 ms of the answer, no main-thread task over 50 ms).
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
bin=$build/bench/relay_bench
[ -x "$bin" ] || { echo "missing $bin: build first"; exit 1; }
status=0
for games in 3000 10000; do "$bin" "$games" || status=1; done
web=$here/../web
[ -d "$web/node_modules" ] || (cd "$web" && npm ci --no-audit --no-fund >/dev/null)
NODE_ENV=production node "$here/lists-web.mjs" || status=1
exit $status
