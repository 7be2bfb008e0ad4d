#!/usr/bin/env bash
# The home screen with 1,000 absence requests from phones waiting for a
# decision (approval on), five years of full weeks and a relay on 127.0.0.1:
# the page's longest stall while Home is shown and while one "Noter
# l’absence" is taken and drawn. Target: no stall over 200 ms on a quiet machine.
exec "$(dirname "$0")/lib/in_webview.sh" bench/home_requests_ui.mjs
