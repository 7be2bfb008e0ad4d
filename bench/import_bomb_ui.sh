#!/usr/bin/env bash
# A workbook of 1.5 MB whose sheet inflates to 1.5 GiB, chosen in the import
# dialog of the real web view. Targets: refused in under 2 s, and no task of
# the page longer than 100 ms meanwhile (the workbook is read in a worker).
exec "$(dirname "$0")/lib/in_webview.sh" bench/import_bomb_ui.mjs
