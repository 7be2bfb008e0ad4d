// The stream names of a compound file (the container of old Excel files and
// of password-protected new ones), read from its directory.

export const OLE_MAGIC = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

const END_OF_CHAIN = 0xfffffffe;
const HEADER_DIFAT = 109;

/** Every directory entry's name; those read before any damage when the file is damaged. */
export function oleEntryNames(bytes: Uint8Array): string[] {
  const names: string[] = [];
  if (bytes.length < 512 || !OLE_MAGIC.every((b, i) => bytes[i] === b)) return names;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const shift = view.getUint16(0x1e, true);
  if (shift !== 9 && shift !== 12) return names;
  const size = 1 << shift;
  const sectors = Math.floor(bytes.length / size) - 1;
  const sectorAt = (s: number) => (s + 1) * size;
  // The sectors of the allocation table: the header's list, then its chain of extra list sectors.
  const fat: number[] = [];
  for (let i = 0; i < HEADER_DIFAT; i++) fat.push(view.getUint32(0x4c + i * 4, true));
  let difat = view.getUint32(0x44, true);
  for (let hops = 0; difat < sectors && hops < sectors; hops++) {
    const at = sectorAt(difat);
    for (let i = 0; i < size / 4 - 1; i++) fat.push(view.getUint32(at + i * 4, true));
    difat = view.getUint32(at + size - 4, true);
  }
  const next = (s: number): number => {
    const table = fat[Math.floor(s / (size / 4))];
    if (table === undefined || table >= sectors) return END_OF_CHAIN;
    return view.getUint32(sectorAt(table) + (s % (size / 4)) * 4, true);
  };
  let dir = view.getUint32(0x30, true);
  for (let hops = 0; dir < sectors && hops < sectors; hops++) {
    const at = sectorAt(dir);
    for (let entry = at; entry + 128 <= at + size; entry += 128) {
      const length = view.getUint16(entry + 0x40, true);
      if (bytes[entry + 0x42] === 0 || length < 2 || length > 64) continue;
      let name = "";
      for (let i = 0; i < length / 2 - 1; i++) name += String.fromCharCode(view.getUint16(entry + i * 2, true));
      names.push(name);
    }
    dir = next(dir);
  }
  return names;
}

/** A workbook saved with a password: the package is kept encrypted inside a compound file. */
export function isEncryptedPackage(bytes: Uint8Array): boolean {
  return oleEntryNames(bytes).some((n) => n === "EncryptedPackage" || n === "EncryptionInfo");
}
