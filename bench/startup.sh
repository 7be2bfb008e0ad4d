#!/usr/bin/env bash
# Start-up of the real program (empty, 20,000 and 200,000 entries) against a
# bare web view built here, in alternated rounds. Goal: within 1.2× the bare
# view with an empty document and 1.5× with 20,000 entries.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build "${BUILD:-build}" --target startup_bare_view >/dev/null
exec bench/lib/in_webview.sh bench/startup.mjs
