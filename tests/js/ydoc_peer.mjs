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
