#!/usr/bin/env bash
# The shared folder in the real program: another computer's change shown
# within 3 s of a start; while the folder hangs, commands answered in under
# 100 ms and an edit saved within 1 s.
exec "$(dirname "$0")/lib/in_webview.sh" bench/sharing_ui.mjs
