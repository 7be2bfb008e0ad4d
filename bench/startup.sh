#!/usr/bin/env bash
# Start-up time of the real program with a large document.
set -euo pipefail
cd "$(dirname "$0")/.."
QUORVEL_BIN=${QUORVEL_BIN:-$PWD/${BUILD:-build}/quorvel} xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- node bench/startup.mjs 2>&1 | grep -v -E 'dbus-daemon|SpiRegistry'
