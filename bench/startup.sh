#!/usr/bin/env bash
# Start-up time of the real program with a large document.
exec "$(dirname "$0")/lib/in_webview.sh" bench/startup.mjs
