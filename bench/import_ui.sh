#!/usr/bin/env bash
# The people import in the real web view: a 2,000-row file previewed and
# imported. Target: under one second for both together.
exec "$(dirname "$0")/lib/in_webview.sh" bench/import_ui.mjs
