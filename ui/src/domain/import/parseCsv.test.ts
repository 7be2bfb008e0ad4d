// @vitest-environment node
import { describe, expect, it } from "vitest";
import { decodeText, detectSeparator, parseCsv } from "./parseCsv";

const latin1 = (text: string) => Uint8Array.from([...text].map((c) => c.charCodeAt(0)));
const utf16le = (text: string) => Array.from({ length: text.length }, (_, i) => [text.charCodeAt(i) & 0xff, text.charCodeAt(i) >> 8]).flat();
const utf16be = (text: string) => Array.from({ length: text.length }, (_, i) => [text.charCodeAt(i) >> 8, text.charCodeAt(i) & 0xff]).flat();

describe("decodeText", () => {
  it.each([
    ["UTF-8", new TextEncoder().encode("Frère;Sœur"), "Frère;Sœur"],
    ["UTF-8 with its byte-order mark", Uint8Array.from([0xef, 0xbb, 0xbf, ...new TextEncoder().encode("Prénom")]), "Prénom"],
    ["windows-1252", latin1("Fr\xe8re;S\x9cur;\x80;l\x92\xe9t\xe9;\x85;\x81"), "Frère;Sœur;€;l’été;…;\u0081"],
    ["UTF-8 with one invalid byte, read whole as windows-1252",
      Uint8Array.from([...new TextEncoder().encode("Frère"), 0x3b, 0xe9]), "FrÃ¨re;é"],
    ["empty", new Uint8Array(0), ""],
    ["UTF-16 LE with its byte-order mark", Uint8Array.from([0xff, 0xfe, ...utf16le("Prénom\tSœur\r\n")]), "Prénom\tSœur\r\n"],
    ["UTF-16 BE with its byte-order mark", Uint8Array.from([0xfe, 0xff, ...utf16be("Frère\t€")]), "Frère\t€"],
    ["UTF-16 LE, a name outside the basic plane", Uint8Array.from([0xff, 0xfe, ...utf16le("𝒜nne")]), "𝒜nne"],
  ])("%s", (_name, bytes, text) => expect(decodeText(bytes)).toBe(text));
});

describe("detectSeparator", () => {
  it.each([
    ["a\tb;c", "\t"], ["a;b;c,d", ";"], ["a,b,c;d", ","], ["a;b,c", ";"], ["a\tb;c;d", ";"], ["abc", "\t"],
    ['"x;y";"z";a,b,c,d,e', ","], ["a;b\r\nc,d,e,f", ";"], ["a;b\rc,d,e,f", ","],
    // A title line without any separator: the first line that holds one decides.
    ["Liste des proclamateurs\r\nPrénom;Nom;Ville, pays\r\nx;y;z", ";"],
    ["Liste\n\nAssemblée de Harvelin\nPrénom\tNom;x\n", "\t"],
    ["only\ntitles\n", "\t"],
  ])("%j gives %j", (text, sep) => expect(detectSeparator(text)).toBe(sep));
});

describe("parseCsv", () => {
  it.each([
    ["semicolons with CRLF", "Prénom;Nom\r\nJean;Dupont\r\n", [["Prénom", "Nom"], ["Jean", "Dupont"]]],
    ["tabs and trimming", " a \t b \n c\t d", [["a", "b"], ["c", "d"]]],
    ["lone CR ends a row", "a,b\rc,d", [["a", "b"], ["c", "d"]]],
    ["byte-order mark", "\uFEFFa;b", [["a", "b"]]],
    ["quotes keep separators, doubled quotes and line breaks", 'a;b\n"x;y";"say ""hi""\nthere"', [["a", "b"], ["x;y", 'say "hi"\nthere']]],
    ["a quote later in a field is ordinary", 'a;b\nO"Neil;5" long', [["a", "b"], ['O"Neil', '5" long']]],
    ["after leading blanks too", 'a;b\n  "x";y', [["a", "b"], ['"x"', "y"]]],
    ["text after a closing quote joins the field", 'a;b\n"x"yz;w', [["a", "b"], ["xyz", "w"]]],
    ["empty rows are dropped", "a;b\n;\n\n  ; \nc;d\n", [["a", "b"], ["c", "d"]]],
    ["the last row without line break", "a;b\nc;", [["a", "b"], ["c", ""]]],
    ["an unclosed quote runs to the end", 'a;b\n"c;d\ne', [["a", "b"], ["c;d\ne"]]],
    ["a title line before a semicolon header", "Liste des proclamateurs 2026\nPrénom;Nom\nJean;Dupont\n",
      [["Liste des proclamateurs 2026"], ["Prénom", "Nom"], ["Jean", "Dupont"]]],
    ["three semicolons against four commas choose the comma", 'Nom;Prénom;"Ville, pays";"Note, a, b, c"\nx;y;z;w',
      [["Nom;Prénom;\"Ville", "pays\";\"Note", "a", "b", "c\""], ["x;y;z;w"]]],
  ])("%s", (_name, text, rows) => expect(parseCsv(text)).toEqual(rows));
});
