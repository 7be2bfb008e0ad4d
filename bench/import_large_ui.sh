#!/usr/bin/env bash
# The people import in the real web view with a 50,000-row and a 5,000-row
# file: the page's longest stall and the time to the preview, and importing
# the 5,000 rows. Targets: no stall over 200 ms; the 5,000-row preview in 1 s.
exec "$(dirname "$0")/lib/in_webview.sh" bench/import_large_ui.mjs
