#!/usr/bin/env bash
# Starts the launcher from the build folder given as $1.
set -euo pipefail
build=${1:-build}
exec "$build/parlune"
