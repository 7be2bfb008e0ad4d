// The Yjs side of the document benchmark. Builds the benchmark document
// (YDOC_BENCH_N records, 20,000 by default, in people, programs and
// assignments), writes it as one update to the given file, times the three
// operations and prints JSON. --cold times each operation once, the first
// time this process runs it, on the document read from the file.
//   node bench/ydoc_yjs.mjs <source dir> <update file> [--make-only|--cold]
import { createRequire } from 'node:module'
import fs from 'node:fs'
import path from 'node:path'

const [sourceDir, outFile, flag] = process.argv.slice(2)
const require = createRequire(path.join(sourceDir, 'ui', 'package.json'))
const Y = require('yjs')

const N = Number(process.env.YDOC_BENCH_N || 20000)
const SETS = 10000
const pad = (i) => String(i).padStart(5, '0')

export const buildDoc = () => {
  const doc = new Y.Doc()
  doc.clientID = 123456789
  const people = doc.getMap('people')
  const programs = doc.getMap('programs')
  const assignments = doc.getMap('assignments')
  doc.transact(() => {
    for (let i = 0; i < N; i++) {
      const k = i % 3
      if (k === 0) {
        people.set('p' + pad(i), { id: 'p' + pad(i), firstName: 'Prénom' + i, lastName: 'Nom' + i, gender: i % 2 ? 'M' : 'F', active: i % 7 !== 0, updatedAt: 1700000000000 + i })
      } else if (k === 1) {
        programs.set('w' + pad(i), { weekOf: '2024-01-' + String(1 + (i % 28)).padStart(2, '0'), kind: 'midweek', title: 'Titre ' + i, n: i, done: false })
      } else {
        assignments.set('a' + pad(i), { personId: 'p' + pad(i - 2), at: 1700000000000 + i * 1000, by: 'Admin', auto: i % 2 === 0, slot: 'slot' + (i % 12) })
      }
    }
  })
  return doc
}

const time = (runs, f) => {
  const times = []
  for (let r = 0; r < runs; r++) {
    const t0 = process.hrtime.bigint()
    f()
    times.push(Number(process.hrtime.bigint() - t0) / 1e6)
  }
  times.sort((a, b) => a - b)
  return times[Math.floor(times.length / 2)]
}

const setRound = (map, round) => {
  for (let i = 0; i < SETS; i++) {
    const j = 2 + 3 * (i % Math.floor(N / 3))
    map.set('a' + pad(j), { personId: 'p' + pad(i % N), at: 1800000000000 + i, by: 'Auto', auto: true, slot: 'slot' + round })
  }
}

if (flag === '--cold') {
  const update = new Uint8Array(fs.readFileSync(outFile))
  const once = (f) => { const t0 = process.hrtime.bigint(); f(); return Number(process.hrtime.bigint() - t0) / 1e6 }
  let loaded
  const applyMs = once(() => { loaded = new Y.Doc(); Y.applyUpdate(loaded, update) })
  const encodeMs = once(() => Y.encodeStateAsUpdate(loaded))
  loaded.on('update', () => {})
  const setsMs = once(() => setRound(loaded.getMap('assignments'), 1))
  console.log(JSON.stringify({ encode_ms: encodeMs, apply_ms: applyMs, sets_ms: setsMs }))
  process.exit(0)
}

const doc = buildDoc()
const update = Y.encodeStateAsUpdate(doc)
fs.writeFileSync(outFile, update)
if (flag === '--make-only') process.exit(0)

const runs = N > 50000 ? 3 : 10
const encodeMs = time(2 * runs, () => Y.encodeStateAsUpdate(doc))
const applyMs = time(runs, () => Y.applyUpdate(new Y.Doc(), update))
const target = new Y.Doc()
Y.applyUpdate(target, update)
let updateBytes = 0
target.on('update', (u) => { updateBytes += u.length })
const as = target.getMap('assignments')
let round = 0
const setsMs = time(5, () => setRound(as, ++round))
console.log(JSON.stringify({ encode_ms: encodeMs, apply_ms: applyMs, sets_ms: setsMs, update_size: update.length, set_update_bytes: updateBytes }))
