// A line-oriented Yjs peer for the native differential tests. Each input line
// is a JSON request; each output line is a JSON answer. Updates travel as
// base64. Root names decide the root kind: "text*" is a text, "arr*" an
// array, anything else a map.
import { createRequire } from 'node:module'
import path from 'node:path'
import readline from 'node:readline'

const sourceDir = process.argv[2]
const require = createRequire(path.join(sourceDir, 'ui', 'package.json'))
const Y = require('yjs')

const docs = new Map()
const pendingUpdates = new Map()

const b64 = (u8) => Buffer.from(u8).toString('base64')
const unb64 = (s) => new Uint8Array(Buffer.from(s, 'base64'))

const rootOf = (doc, name) =>
  name.startsWith('text') ? doc.getText(name) : name.startsWith('arr') ? doc.getArray(name) : doc.getMap(name)

// Plain values as the native side turns them into JSON.
const canon = (v) => {
  if (v === undefined || v === null) return null
  if (typeof v === 'bigint') return { $big: v.toString() }
  if (typeof v === 'number') {
    if (!Number.isFinite(v)) return null
    return v
  }
  if (typeof v === 'string' || typeof v === 'boolean') return v
  if (v instanceof Uint8Array) return Array.from(v)
  if (Array.isArray(v)) return v.map(canon)
  if (v instanceof Y.AbstractType || v instanceof Y.Doc) return undefined
  const out = {}
  for (const k of Object.keys(v).sort()) out[k] = canon(v[k])
  return out
}

const mapJson = (doc, names) => {
  const out = {}
  for (const name of names) {
    const m = doc.getMap(name)
    const o = {}
    for (const k of Array.from(m.keys()).sort()) {
      const v = m.get(k)
      if (v instanceof Y.AbstractType || v instanceof Y.Doc) continue
      o[k] = canon(v)
    }
    out[name] = o
  }
  return out
}

const fullJson = (doc, names) => {
  const out = {}
  for (const name of names) out[name] = rootOf(doc, name).toJSON()
  return JSON.parse(JSON.stringify(out, (k, v) => (typeof v === 'bigint' ? v.toString() : v)))
}

// A random concurrent history of 2–8 replicas: maps with nested maps,
// arrays, texts with formats, XML, sub-documents and undo; replicas sync
// now and then, in whole or in part. Answers every update emitted, in order.
const randomHistory = (seed, ops) => {
  let s = seed >>> 0
  const rnd = () => { s = (s + 0x6D2B79F5) >>> 0; let t = s; t = Math.imul(t ^ (t >>> 15), t | 1); t ^= t + Math.imul(t ^ (t >>> 7), t | 61); return ((t ^ (t >>> 14)) >>> 0) / 4294967296 }
  const pick = (n) => Math.floor(rnd() * n)
  const ups = []
  const n = 2 + pick(7)
  const docs = []
  for (let i = 0; i < n; i++) {
    const d = new Y.Doc()
    d.clientID = 1 + pick(4) * 1000 + i * 7 + (i % 2) * 300000
    d.on('update', (u) => ups.push(b64(u)))
    docs.push(d)
  }
  const undo = docs.map((d) => new Y.UndoManager([d.getMap('people'), d.getText('text1'), d.getArray('arr1')], { captureTimeout: 0 }))
  const value = () => [pick(1000) - 500, 'v' + pick(20), null, pick(2) === 0, { k: pick(5), l: [pick(3)] }, 1.5 + pick(10), new Uint8Array([pick(256)])][pick(7)]
  const liveMap = (m) => {
    const nested = Array.from(m.values()).filter((v) => v instanceof Y.Map)
    return nested.length && pick(2) ? nested[pick(nested.length)] : m
  }
  for (let i = 0; i < ops; i++) {
    const di = pick(n)
    const d = docs[di]
    const what = pick(20)
    if (what < 5) {
      const m = liveMap(d.getMap('people')); const key = 'k' + pick(5)
      const r = pick(10)
      if (r < 6) m.set(key, value())
      else if (r < 7) { const inner = new Y.Map(); m.set(key, inner); inner.set('x', value()) }
      else if (r < 9) m.delete(key)
      else d.transact(() => { m.set(key, value()); m.set(key, value()); m.delete('k' + pick(5)) })
    } else if (what < 8) {
      const t = d.getText('text1'); const at = pick(t.length + 1)
      const r = pick(10)
      if (r < 6 || t.length === 0) t.insert(at, ['a', 'bc', 'é', '😀', 'xyz'][pick(5)], pick(4) === 0 ? { bold: true } : undefined)
      else if (r < 8) t.delete(Math.min(at, t.length - 1), 1 + pick(Math.min(3, t.length - Math.min(at, t.length - 1))))
      else t.format(Math.min(at, t.length - 1), 1 + pick(3), { italic: pick(2) === 0 ? true : null })
    } else if (what < 11) {
      const a = d.getArray('arr1'); const at = pick(a.length + 1)
      if (rnd() < 0.65 || a.length === 0) a.insert(at, pick(3) === 0 ? [value(), value()] : [value()])
      else a.delete(Math.min(at, a.length - 1), 1 + pick(Math.min(2, a.length - Math.min(at, a.length - 1))))
    } else if (what < 12) {
      const m = d.getMap('people')
      const r = pick(3)
      if (r === 0) {
        const x = new Y.XmlElement('p'); m.set('xml' + pick(2), x)
        x.insert(0, [new Y.XmlText('t' + pick(9))]); x.setAttribute('a', 'v' + pick(9))
      } else if (r === 1) {
        const x = m.get('xml' + pick(2))
        if (x instanceof Y.XmlElement) { x.setAttribute('b', String(pick(9))); x.insert(0, [new Y.XmlElement('q')]) }
      } else {
        m.set('sub' + pick(2), new Y.Doc({ guid: 'g' + pick(1000), meta: { n: pick(9) } }))
      }
    } else if (what < 13) {
      if (pick(2)) undo[di].undo(); else undo[di].redo()
    } else if (what < 17) {
      const other = docs[pick(n)]
      Y.applyUpdate(other, Y.encodeStateAsUpdate(d, Y.encodeStateVector(other)))
    } else {
      // A replica passes on only part of what it saw.
      const other = docs[pick(n)]
      const all = ups.slice(Math.max(0, ups.length - 1 - pick(12)))
      for (const u of all) if (pick(3)) Y.applyUpdate(other, unb64(u))
    }
  }
  for (const u of undo) u.destroy()
  return ups
}

const getDoc = (id) => {
  const d = docs.get(id)
  if (!d) throw new Error('no doc ' + id)
  return d
}

const handle = (req) => {
  switch (req.op) {
    case 'new': {
      const doc = new Y.Doc()
      if (req.client !== undefined) doc.clientID = req.client
      const ups = []
      doc.on('update', (u) => ups.push(b64(u)))
      docs.set(req.id, doc)
      pendingUpdates.set(req.id, ups)
      return {}
    }
    case 'set':
    case 'del':
    case 'apply':
    case 'script': {
      const doc = req.op === 'script' && !docs.has(req.id) ? new Y.Doc() : getDoc(req.id)
      const ups = pendingUpdates.get(req.id) || []
      ups.length = 0
      if (req.op === 'set') {
        const value = req.value
        doc.getMap(req.map).set(req.key, value)
      } else if (req.op === 'del') {
        doc.getMap(req.map).delete(req.key)
      } else if (req.op === 'apply') {
        Y.applyUpdate(doc, unb64(req.update), 'remote')
      } else {
        const f = new Function('Y', 'doc', 'root', 'b64', req.code)
        const result = f(Y, doc, (n) => rootOf(doc, n), b64)
        return { updates: ups.slice(), result: result === undefined ? null : result }
      }
      return { updates: ups.slice() }
    }
    case 'maps':
      return { maps: mapJson(getDoc(req.id), req.names) }
    case 'full':
      return { full: fullJson(getDoc(req.id), req.names) }
    case 'state': {
      const doc = getDoc(req.id)
      return { update: b64(Y.encodeStateAsUpdate(doc)), sv: b64(Y.encodeStateVector(doc)) }
    }
    case 'diff': {
      const doc = getDoc(req.id)
      return { update: b64(Y.encodeStateAsUpdate(doc, unb64(req.sv))) }
    }
    case 'step': {
      // Applies one update, lets a lagging replica catch up on its own
      // updates, and answers the state, the state vector and the diff
      // against the lagging replica's state vector.
      const doc = getDoc(req.id)
      Y.applyUpdate(doc, unb64(req.update), 'remote')
      const lag = getDoc(req.lag)
      for (const u of req.lagUpdates || []) Y.applyUpdate(lag, unb64(u), 'remote')
      const lagSv = Y.encodeStateVector(lag)
      return {
        update: b64(Y.encodeStateAsUpdate(doc)),
        sv: b64(Y.encodeStateVector(doc)),
        lagSv: b64(lagSv),
        lagState: b64(Y.encodeStateAsUpdate(lag)),
        diff: b64(Y.encodeStateAsUpdate(doc, lagSv))
      }
    }
    case 'reload': {
      // The document replaced by one loaded from its state, as at a restart.
      const doc = new Y.Doc()
      doc.clientID = getDoc(req.id).clientID
      Y.applyUpdate(doc, Y.encodeStateAsUpdate(getDoc(req.id)))
      docs.set(req.id, doc)
      return { update: b64(Y.encodeStateAsUpdate(doc)) }
    }
    case 'history':
      return { updates: randomHistory(req.seed, req.ops) }
    case 'merge':
      return { update: b64(Y.mergeUpdates(req.updates.map(unb64))) }
    case 'load': {
      // A fresh document from one update; answers its full JSON.
      const doc = new Y.Doc()
      Y.applyUpdate(doc, unb64(req.update))
      return { full: fullJson(doc, req.names), maps: mapJson(doc, req.names.filter((n) => !n.startsWith('text') && !n.startsWith('arr'))), update: b64(Y.encodeStateAsUpdate(doc)) }
    }
    default:
      throw new Error('unknown op ' + req.op)
  }
}

const rl = readline.createInterface({ input: process.stdin, terminal: false })
rl.on('line', (line) => {
  let out
  try {
    out = handle(JSON.parse(line))
  } catch (e) {
    out = { error: String(e && e.stack ? e.stack : e) }
  }
  process.stdout.write(JSON.stringify(out) + '\n')
})
