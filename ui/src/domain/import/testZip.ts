// Builds small ZIP archives and workbooks for the reader's tests.

export interface ZipEntry {
  name: string;
  text?: string;
  data?: Uint8Array;
  /** Stored (0) or deflated (8, the default). */
  method?: 0 | 8;
  /** Bytes written as they are under method 8, standing for deflated data. */
  deflated?: Uint8Array;
  /** Extra bytes in the local header only, as some writers put there. */
  localExtra?: number;
}

export async function deflateRaw(data: Uint8Array): Promise<Uint8Array> {
  const stream = new CompressionStream("deflate-raw");
  const writer = stream.writable.getWriter();
  writer.write(data as Uint8Array<ArrayBuffer>).catch(() => {});
  writer.close().catch(() => {});
  const chunks: Uint8Array[] = [];
  const reader = stream.readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
  }
  return concat(chunks);
}

/** `size` zero bytes deflated, fed to the compressor a mebibyte at a time. */
export async function deflatedZeros(size: number): Promise<Uint8Array> {
  const stream = new CompressionStream("deflate-raw");
  const writer = stream.writable.getWriter();
  const piece = new Uint8Array(1024 * 1024);
  const feeding = (async () => {
    for (let left = size; left > 0; left -= piece.length) await writer.write(piece.subarray(0, Math.min(left, piece.length)));
    await writer.close();
  })();
  const chunks: Uint8Array[] = [];
  const reader = stream.readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
  }
  await feeding;
  return concat(chunks);
}

export function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function le(size: number, value: number): number[] {
  return Array.from({ length: size }, (_, i) => (value >>> (8 * i)) & 0xff);
}

export async function buildZip(entries: ZipEntry[], comment = ""): Promise<Uint8Array> {
  const enc = new TextEncoder();
  const locals: Uint8Array[] = [];
  const centrals: Uint8Array[] = [];
  let offset = 0;
  for (const e of entries) {
    const name = enc.encode(e.name);
    const plain = e.data ?? enc.encode(e.text ?? "");
    const method = e.method ?? 8;
    const body = e.deflated ?? (method === 0 ? plain : await deflateRaw(plain));
    const extra = new Uint8Array(e.localExtra ?? 0);
    const local = Uint8Array.from([
      0x50, 0x4b, 0x03, 0x04, ...le(2, 20), ...le(2, 0), ...le(2, method), ...le(4, 0), ...le(4, 0),
      ...le(4, body.length), ...le(4, plain.length), ...le(2, name.length), ...le(2, extra.length),
    ]);
    locals.push(local, name, extra, body);
    centrals.push(Uint8Array.from([
      0x50, 0x4b, 0x01, 0x02, ...le(2, 20), ...le(2, 20), ...le(2, 0), ...le(2, method), ...le(4, 0), ...le(4, 0),
      ...le(4, body.length), ...le(4, plain.length), ...le(2, name.length), ...le(2, 0), ...le(2, 0), ...le(2, 0),
      ...le(2, 0), ...le(4, 0), ...le(4, offset),
    ]), name);
    offset += local.length + name.length + extra.length + body.length;
  }
  const central = concat(centrals);
  const note = enc.encode(comment);
  const end = Uint8Array.from([
    0x50, 0x4b, 0x05, 0x06, ...le(2, 0), ...le(2, 0), ...le(2, entries.length), ...le(2, entries.length),
    ...le(4, central.length), ...le(4, offset), ...le(2, note.length),
  ]);
  return concat([...locals, central, end, note]);
}

export interface WorkbookParts {
  sheet?: string;
  sheets?: Record<string, string>;
  sharedStrings?: string;
  styles?: string;
  workbook?: string;
  rels?: string;
}

const NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"';

/** A workbook whose first sheet holds the given sheetData body. */
export function workbook(parts: WorkbookParts): Promise<Uint8Array> {
  const entries: ZipEntry[] = [
    { name: "[Content_Types].xml", text: "<Types/>" },
    {
      name: "xl/workbook.xml",
      text: parts.workbook ??
        `<workbook ${NS} xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    },
    {
      name: "xl/_rels/workbook.xml.rels",
      text: parts.rels ?? `<Relationships><Relationship Id="rId1" Type="x" Target="worksheets/sheet1.xml"/></Relationships>`,
    },
  ];
  if (parts.sharedStrings !== undefined) entries.push({ name: "xl/sharedStrings.xml", text: `<sst ${NS}>${parts.sharedStrings}</sst>` });
  if (parts.styles !== undefined) entries.push({ name: "xl/styles.xml", text: `<styleSheet ${NS}>${parts.styles}</styleSheet>` });
  const sheets = parts.sheets ?? (parts.sheet !== undefined ? { "sheet1.xml": parts.sheet } : {});
  for (const [name, data] of Object.entries(sheets)) {
    entries.push({ name: "xl/worksheets/" + name, text: `<worksheet ${NS}><sheetData>${data}</sheetData></worksheet>` });
  }
  return buildZip(entries);
}
