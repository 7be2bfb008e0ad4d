#!/usr/bin/env bash
# Typing in the people list's search field with 800 people, in the real web
# view: milliseconds from each key press to the painted frame that shows the
# filtered grid. Target: under 50 ms per keystroke.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
export QUORVEL_BIN=${QUORVEL_BIN:-$PWD/$BUILD/quorvel}
if [ -n "${DISPLAY:-}" ]; then
  node bench/people_ui.mjs
else
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/people_ui.mjs
fi
