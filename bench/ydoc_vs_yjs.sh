#!/usr/bin/env bash
# Our document library against Yjs under node, on the same documents (2,000,
# 20,000 and 200,000 records), in the same run: encode the whole state, apply
# it to a fresh document, 10,000 single-key set transactions with observer
# updates. Each is timed hot (median of 7 repetitions in one process) and cold
# (once, the first time a fresh process runs it; median of COLD_RUNS
# processes). Prints the speed-up of each, the cost per record, the resident
# memory a loaded document holds, and whether both encode the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
SIZES=${SIZES:-"2000 20000 200000"}
COLD_RUNS=${COLD_RUNS:-5}
exe="$BUILD/bench/ydoc_doc_bench"
cmake --build "$BUILD" --target ydoc_doc_bench >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

median_cold() { # command... -> one JSON object of per-field medians
  for _ in $(seq "$COLD_RUNS"); do "$@"; done | node -e '
    const rows = require("fs").readFileSync(0, "utf8").trim().split("\n").map(JSON.parse)
    const out = {}
    for (const k of Object.keys(rows[0])) {
      const v = rows.map((r) => r[k]).sort((a, b) => a - b)
      out[k] = v[Math.floor(v.length / 2)]
    }
    console.log(JSON.stringify(out))'
}

for n in $SIZES; do
  d="$tmp/$n"
  mkdir -p "$d"
  export YDOC_BENCH_N=$n
  node bench/ydoc_yjs.mjs "$PWD" "$d/doc.bin" > "$d/yjs.json"
  YDOC_BENCH_DOC="$d/doc.bin" YDOC_BENCH_STATE_OUT="$d/ours.bin" "$exe" \
    --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$d/ours.json" --benchmark_out_format=json >/dev/null
  median_cold node bench/ydoc_yjs.mjs "$PWD" "$d/doc.bin" --cold > "$d/yjs_cold.json"
  median_cold env YDOC_BENCH_COLD=1 YDOC_BENCH_DOC="$d/doc.bin" "$exe" > "$d/ours_cold.json"
  if cmp -s "$d/doc.bin" "$d/ours.bin"; then echo yes > "$d/same"; else echo no > "$d/same"; fi
done

node -e '
const fs = require("fs")
const [dir, ...sizes] = process.argv.slice(1)
const read = (n, f) => JSON.parse(fs.readFileSync(`${dir}/${n}/${f}`, "utf8"))
const perEntry = {}
console.log("records  operation                  yjs hot ms  ours hot ms  speed-up   yjs cold ms  ours cold ms  speed-up   ours µs/record hot / cold")
for (const n of sizes) {
  const y = read(n, "yjs.json"), o = read(n, "ours.json").benchmarks
  const yc = read(n, "yjs_cold.json"), oc = read(n, "ours_cold.json")
  const get = (name) => o.find((b) => b.run_name === name && b.aggregate_name === "median")
  const rows = [["encode whole state", "encode_ms", "BM_EncodeState", true],
                ["apply to fresh document", "apply_ms", "BM_ApplyState", true],
                ["10,000 set transactions", "sets_ms", "BM_SetTransactions", false]]
  for (const [label, key, bm, per] of rows) {
    const hot = get(bm).real_time
    const cold = oc[key]
    const cells = [String(n).padStart(7), label.padEnd(26), y[key].toFixed(2).padStart(11), hot.toFixed(2).padStart(12),
                   (y[key] / hot).toFixed(1).padStart(8) + "x", yc[key].toFixed(2).padStart(13), cold.toFixed(2).padStart(13),
                   (yc[key] / cold).toFixed(1).padStart(8) + "x"]
    if (per) {
      const h = (hot * 1000) / n, c = (cold * 1000) / n
      cells.push((h.toFixed(3) + " / " + c.toFixed(3)).padStart(16))
      ;(perEntry[label] ??= []).push([h, c])
    }
    console.log(cells.join(" "))
  }
  const ap = get("BM_ApplyState")
  console.log("         update " + y.update_size + " bytes; a loaded document holds " + ap.held_rss_bytes + " bytes resident (" + (ap.held_rss_bytes / y.update_size).toFixed(2) + "x the update), " + (ap.peak_rss_bytes / y.update_size).toFixed(2) + "x at its peak while loading; state byte-identical to Yjs: " + fs.readFileSync(`${dir}/${n}/same`, "utf8").trim())
}
for (const [label, v] of Object.entries(perEntry)) {
  const spread = (i) => Math.max(...v.map((x) => x[i])) / Math.min(...v.map((x) => x[i]))
  console.log("cost per record across sizes, " + label + ": hot " + spread(0).toFixed(2) + "x, cold " + spread(1).toFixed(2) + "x (largest / smallest)")
}
' "$tmp" $SIZES
