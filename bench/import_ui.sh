#!/usr/bin/env bash
# Times the people import in the real web view: a 2,000-row file previewed
# and imported. Target: under one second for both together.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
export QUORVEL_BIN=${QUORVEL_BIN:-$PWD/$BUILD/quorvel}
if [ ! -x "$QUORVEL_BIN" ]; then
  echo "import_ui: $QUORVEL_BIN is missing; build the program first" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/import_ui.mjs
fi
exec node bench/import_ui.mjs
