#!/usr/bin/env bash
# The phone relay's exchange in the real web view against a fake relay on
# 127.0.0.1: 100 invitations over five years of weekly assignments. Targets:
# first run (everything published) under 10 s, a run with nothing changed
# under 0.5 s (this one is almost all building the 100 feeds and notice lists);
# a run that records, saves and acknowledges 300 absence requests.
exec "$(dirname "$0")/lib/in_webview.sh" bench/relay_ui.mjs
