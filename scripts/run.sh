#!/usr/bin/env bash
# Starts the launcher from the build folder given as $1.
set -euo pipefail
build=${1:-build}

# The stand-in platform (tools/devplatform) starts here once it exists, on 127.0.0.1, and
# PARLUNE_API points the launcher at it; until then the launcher talks to the configured
# platform.

exec "$build/parlune"
