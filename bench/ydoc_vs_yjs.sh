#!/usr/bin/env bash
# Our document library against Yjs under node, on the same document, in the
# same run: encode the whole state, apply it to a fresh document, 10,000
# single-key set transactions with observer updates. Prints the speed-up of
# each, the heap a loaded document holds, and whether both encode the same
# bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
exe="$BUILD/bench/ydoc_doc_bench"
if [ ! -x "$exe" ]; then
  cmake --build "$BUILD" --target ydoc_doc_bench >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
node bench/ydoc_yjs.mjs "$PWD" "$tmp/doc.bin" > "$tmp/yjs.json"
YDOC_BENCH_DOC="$tmp/doc.bin" YDOC_BENCH_STATE_OUT="$tmp/ours.bin" "$exe" \
  --benchmark_format=json --benchmark_out="$tmp/ours.json" --benchmark_out_format=json >/dev/null
if cmp -s "$tmp/doc.bin" "$tmp/ours.bin"; then same=yes; else same=no; fi
node -e '
const fs = require("fs")
const [yjsFile, oursFile, same] = process.argv.slice(1)
const y = JSON.parse(fs.readFileSync(yjsFile, "utf8"))
const o = JSON.parse(fs.readFileSync(oursFile, "utf8")).benchmarks
const get = (n) => o.find((b) => b.name === n)
const rows = [["encode whole state", y.encode_ms, get("BM_EncodeState").real_time],
              ["apply to fresh document", y.apply_ms, get("BM_ApplyState").real_time],
              ["10,000 set transactions", y.sets_ms, get("BM_SetTransactions").real_time]]
console.log("operation                    yjs ms    ours ms   speed-up")
for (const [n, a, b] of rows) console.log(n.padEnd(26), a.toFixed(2).padStart(9), b.toFixed(2).padStart(9), (a / b).toFixed(1).padStart(9) + "x")
const ap = get("BM_ApplyState")
console.log("update size: " + y.update_size + " bytes; resident memory a loaded document adds: " + ap.held_rss_bytes + " bytes (" + (ap.held_rss_bytes / y.update_size).toFixed(2) + "x the update), at its peak while loading: " + ap.peak_rss_bytes + " bytes (" + ap.peak_per_update_byte.toFixed(2) + "x)")
console.log("encoded state byte-identical to Yjs: " + same + " (ours " + get("BM_EncodeState").state_bytes + " bytes, Yjs " + y.update_size + " bytes)")
' "$tmp/yjs.json" "$tmp/ours.json" "$same"
