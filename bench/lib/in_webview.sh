#!/usr/bin/env bash
# Runs a node benchmark script that drives the real program, under Xvfb with a
# private D-Bus session unless a display is already there.
# Usage: bench/lib/in_webview.sh bench/<name>.mjs
set -euo pipefail
cd "$(dirname "$0")/../.."
export QUORVEL_BIN=${QUORVEL_BIN:-$PWD/${BUILD:-build}/quorvel}
if [ ! -x "$QUORVEL_BIN" ]; then
  echo "$(basename "$1" .mjs): $QUORVEL_BIN is missing; build the program first" >&2
  exit 1
fi
if [ -n "${DISPLAY:-}" ]; then
  exec node "$1"
fi
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node "$1" 2>&1 |
  grep -v -E 'dbus-daemon|SpiRegistry'
