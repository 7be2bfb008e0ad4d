#!/usr/bin/env bash
# A 12 MB update from another computer, in the real program: its peak
# resident growth (target < 150 MiB) and the delay before a local edit made
# meanwhile is saved (target: the save delay + 100 ms, 700 ms).
exec "$(dirname "$0")/lib/in_webview.sh" bench/large_update_ui.mjs
