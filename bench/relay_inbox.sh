#!/usr/bin/env bash
# One phone's 17 MB in the relay's inbox, of several shapes, read by the real
# program in the real web view against a fake relay on 127.0.0.1. Targets:
# under 150 MiB more in the program and in its web process, no page stall over
# 200 ms.
exec "$(dirname "$0")/lib/in_webview.sh" bench/relay_inbox.mjs
