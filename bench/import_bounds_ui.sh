#!/usr/bin/env bash
# The people list's ways in with outsized values, in the real web view: a CSV
# file of one 15 MB cell, pastes of 50,000 lines and of a 50,000-row CSV
# export, and a paste of 5,000 lines added to the list.
# Targets: no stall of the page over 200 ms; the 5,000 pasted people stored.
exec "$(dirname "$0")/lib/in_webview.sh" bench/import_bounds_ui.mjs
