#!/usr/bin/env bash
# 5 MB pasted into each kind of field that writes to the document, in the real
# web view. Target: no stall of the page over 200 ms.
exec "$(dirname "$0")/lib/in_webview.sh" bench/field_paste_ui.mjs
