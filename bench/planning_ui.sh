#!/usr/bin/env bash
# The planning screen in the real web view: opening the person picker and
# switching weeks with 150 people and five years of history.
exec "$(dirname "$0")/lib/in_webview.sh" bench/planning_ui.mjs
