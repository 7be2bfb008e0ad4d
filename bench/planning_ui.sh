#!/usr/bin/env bash
# The planning screen in the real web view: opening the person picker,
# typing in its search and switching weeks with 800 people and five years of
# history. Targets: picker open under 100 ms, keystroke to painted list under 50 ms.
exec "$(dirname "$0")/lib/in_webview.sh" bench/planning_ui.mjs
