#!/usr/bin/env bash
# Times the planning screen in the real web view: opening the person picker
# and switching weeks with 150 people and five years of history.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
export QUORVEL_BIN=${QUORVEL_BIN:-$PWD/$BUILD/quorvel}
if [ ! -x "$QUORVEL_BIN" ]; then
  echo "planning_ui: $QUORVEL_BIN is missing; build the program first" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/planning_ui.mjs
fi
exec node bench/planning_ui.mjs
