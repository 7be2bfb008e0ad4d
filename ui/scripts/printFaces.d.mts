export interface StoredTable {
  tag: string;
  flags: number;
  original: number;
  transformed: boolean;
  stored: number;
  data: Uint8Array;
}
export function readWoff2(bytes: Uint8Array): { flavor: number; tables: Map<string, StoredTable> };
export function writeWoff2(flavor: number, tables: Map<string, StoredTable>): Uint8Array;
export function readCmap(cmap: Uint8Array): Map<number, number>;
export function soleCharacters(map: Map<number, number>): { map: Map<number, number>; dropped: number[] };
export function writeCmap(map: Map<number, number>): Uint8Array;
export function printFace(bytes: Uint8Array): { bytes: Uint8Array; dropped: number[] };
export const printFacesDir: string;
export const printFaceFiles: readonly string[];
export function packagedFace(file: string): Uint8Array;
export function writePrintFaces(): void;
