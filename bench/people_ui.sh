#!/usr/bin/env bash
# Typing in the people list's search field with 800 people, in the real web
# view: milliseconds from each key press to the painted frame that shows the
# filtered grid, with five years of history. Target: under 50 ms per keystroke.
exec "$(dirname "$0")/lib/in_webview.sh" bench/people_ui.mjs
