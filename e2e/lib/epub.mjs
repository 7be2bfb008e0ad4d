// Workbook EPUB files built for the tests: a stored ZIP with the container,
// the package and one document per week.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export function zip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const data = Buffer.from(text);
    const nameBuf = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(0, 8); // stored
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBuf.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBuf.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBuf, data);
    centrals.push(central, nameBuf);
    offset += 30 + nameBuf.length + data.length;
  }
  const cd = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, cd, end]);
}

const months = ["JANVIER", "FÉVRIER", "MARS", "AVRIL", "MAI", "JUIN", "JUILLET", "AOÛT", "SEPTEMBRE", "OCTOBRE", "NOVEMBRE", "DÉCEMBRE"];

function weekDoc(heading, title) {
  return (
    '<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE html>\n<html xmlns="http://www.w3.org/1999/xhtml"><head><meta charset="utf-8"/><title>t</title></head><body>' +
    `<h1>${heading}</h1><h2>ISAÏE 1</h2><h3>Cantique 3 et prière</h3>` +
    `<h2 class="teal">JOYAUX</h2><h3>1. ${title}</h3><p>(10 min)</p><h3>2. Perles</h3><p>(10 min)</p>` +
    "<h3>3. Lecture</h3><p>(4 min) Is 1:1-9</p>" +
    '<h2 class="gold">MINISTÈRE</h2><h3>4. Discours</h3><p>(5 min) thème</p>' +
    '<h2 class="maroon">VIE</h2><h3>Cantique 45</h3>' +
    "<h3>5. Étude biblique de l’assemblée</h3><p>(30 min)</p>" +
    "<h3>Paroles de conclusion (3 min) | Cantique 52 et prière</h3></body></html>"
  );
}

// The Mondays of an issue's month that start a week ending in that month.
export function workbookWeeks(issue, count = 2) {
  const year = Number(issue.slice(0, 4));
  const month = Number(issue.slice(4)) - 1;
  const first = new Date(Date.UTC(year, month, 1));
  const day = (8 - first.getUTCDay()) % 7; // days to the first Monday
  const weeks = [];
  for (let i = 0; i < count; i++) {
    const monday = new Date(Date.UTC(year, month, 1 + day + 7 * i));
    weeks.push(monday.toISOString().slice(0, 10));
  }
  return weeks;
}

// A workbook issue with `count` weeks, each part 1 titled `${prefix} n`.
export function workbookEpub(issue, { count = 2, prefix = "Titre" } = {}) {
  const docs = workbookWeeks(issue, count).map((weekOf, i) => {
    const d = Number(weekOf.slice(8));
    const m = months[Number(weekOf.slice(5, 7)) - 1];
    return [`w${i}.xhtml`, weekDoc(`${d}-${d + 6} ${m}`, `${prefix} ${i + 1}`)];
  });
  return epubOf(docs);
}

// An issue whose spine lists `docs` ([name under OEBPS/, document]) in order.
export function epubOf(docs) {
  const manifest = docs.map(([href], i) => `<item id="d${i}" href="${href}" media-type="application/xhtml+xml"/>`).join("");
  const spine = docs.map((_, i) => `<itemref idref="d${i}"/>`).join("");
  return zip([
    ["mimetype", "application/epub+zip"],
    [
      "META-INF/container.xml",
      '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>',
    ],
    ["OEBPS/content.opf", `<?xml version="1.0"?><package version="3.0"><manifest>${manifest}</manifest><spine>${spine}</spine></package>`],
    ...docs.map(([href, doc]) => [`OEBPS/${href}`, doc]),
  ]);
}

const page = (body) =>
  '<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE html>\n<html xmlns="http://www.w3.org/1999/xhtml"><head><meta charset="utf-8"/><title>t</title></head><body>' +
  body +
  "</body></html>";

// One study article dated `date` (for example "9-15 novembre 2026").
export const studyDoc = (date, title) => page(`<div class="du-bgColor--orange"><p>${date}</p></div><h1>${title}</h1><p>Texte.</p>`);

// Issues in which no week can be read, each with what it is.
export function noWeekEpubs() {
  return [
    ["a study edition", epubOf([["s.xhtml", studyDoc("9-15 novembre 2026", "Étude")]])],
    ["a page with no numbered part", epubOf([["w.xhtml", page('<h1>4-10 JANVIER</h1><h2>ISAÏE 1</h2><h2 class="teal">JOYAUX</h2><p>Lecture</p>')]])],
    ["an empty spine", epubOf([])],
  ];
}
