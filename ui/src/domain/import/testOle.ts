// Compound files for tests: a header, one allocation sector and a directory
// of empty streams, enough for a reader of the directory.

const FREE = 0xffffffff;
const END_OF_CHAIN = 0xfffffffe;
const FAT_SECTOR = 0xfffffffd;

export function oleFile(streams: readonly string[]): Uint8Array<ArrayBuffer> {
  const size = 512;
  const entries = ["Root Entry", ...streams];
  const dirSectors = Math.ceil(entries.length / 4);
  const bytes = new Uint8Array(size * (2 + dirSectors));
  const view = new DataView(bytes.buffer);
  bytes.set([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
  view.setUint16(0x18, 0x3e, true);
  view.setUint16(0x1a, 3, true);
  view.setUint16(0x1c, 0xfffe, true);
  view.setUint16(0x1e, 9, true);
  view.setUint16(0x20, 6, true);
  view.setUint32(0x2c, 1, true);
  view.setUint32(0x30, 1, true);
  view.setUint32(0x38, 4096, true);
  view.setUint32(0x3c, END_OF_CHAIN, true);
  view.setUint32(0x44, END_OF_CHAIN, true);
  for (let i = 0; i < 109; i++) view.setUint32(0x4c + i * 4, i === 0 ? 0 : FREE, true);
  // Sector 0: the allocation table; sectors 1 and on: the directory's chain.
  const fat = size;
  for (let i = 0; i < size / 4; i++) view.setUint32(fat + i * 4, FREE, true);
  view.setUint32(fat, FAT_SECTOR, true);
  for (let s = 1; s <= dirSectors; s++) view.setUint32(fat + s * 4, s === dirSectors ? END_OF_CHAIN : s + 1, true);
  entries.forEach((name, i) => {
    const at = size * 2 + i * 128;
    for (let c = 0; c < name.length; c++) view.setUint16(at + c * 2, name.charCodeAt(c), true);
    view.setUint16(at + 0x40, (name.length + 1) * 2, true);
    bytes[at + 0x42] = i === 0 ? 5 : 2;
    bytes[at + 0x43] = 1;
    view.setUint32(at + 0x44, FREE, true);
    view.setUint32(at + 0x48, i + 1 < entries.length && i > 0 ? i + 1 : FREE, true);
    view.setUint32(at + 0x4c, i === 0 && entries.length > 1 ? 1 : FREE, true);
    view.setUint32(at + 0x74, END_OF_CHAIN, true);
  });
  return bytes;
}
