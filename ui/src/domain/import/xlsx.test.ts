// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { buildZip, deflateRaw, deflatedZeros, workbook } from "./testZip";
import { BAD_CELL_REFERENCE, NO_SHEET, columnIndex, decodeXmlEntities, readXlsxRows, sharedStringText } from "./xlsx";
import { ARCHIVE_INCOMPLETE, ARCHIVE_TOO_LARGE, inflateRaw, readZipEntries, zipLimits } from "./zip";

const dateStyles = `<numFmts count="2"><numFmt numFmtId="164" formatCode="[$-40C]dd/mm/yyyy"/><numFmt numFmtId="165" formatCode="0&quot;days&quot;"/></numFmts>
<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/><xf numFmtId="164"/><xf numFmtId="165"/><xf/></cellXfs>`;

describe("readXlsxRows", () => {
  it("shared strings, inline strings, booleans, numbers and trimmed texts", async () => {
    const bytes = await workbook({
      sharedStrings: `<si><t>Prénom</t></si><si><t xml:space="preserve">  Nom </t></si><si><r><rPr><b/></rPr><t>Jean</t></r><r><t>-Luc</t></r></si><si><t>a &amp;lt; b &#233;&#x20AC;</t></si>`,
      sheet: `<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>
        <row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" t="inlineStr"><is><t>Dupont</t></is></c><c r="C2" t="b"><v>1</v></c><c r="D2" t="b"><v>0</v></c><c r="E2"><v>42</v></c><c r="F2" t="s"><v>3</v></c></row>`,
    });
    expect(await readXlsxRows(bytes)).toEqual([["Prénom", "Nom"], ["Jean-Luc", "Dupont", "TRUE", "FALSE", "42", "a &lt; b é€"]]);
  });

  it("gaps keep their place; empty rows disappear; cells without reference follow the last one", async () => {
    const bytes = await workbook({
      sheet: `<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row><row r="2"><c r="A2"/><c r="B2"><v>5</v></c></row>
        <row r="3"><c r="A3" t="inlineStr"><is><t> </t></is></c></row><row r="4"/><row r="7"><c r="C7"><v>1</v></c><c><v>2</v></c><c r="A7"><v>0</v></c><c><v>9</v></c></row>`,
    });
    expect(await readXlsxRows(bytes)).toEqual([["x"], ["", "5"], ["0", "9", "1", "2"]]);
  });

  it.each([
    ["14, a built-in date", 1, "43831", "2020-01-01"],
    ["General", 0, "43831", "43831"],
    ["date with a time of day", 1, "43831.75", "2020-01-01"],
    ["[$-40C]dd/mm/yyyy", 2, "32874", "1990-01-01"],
    ['0"days"', 3, "43831", "43831"],
    ["an xf without format", 4, "43831", "43831"],
    ["a style index beyond the list", 9, "43831", "43831"],
    ["a negative number in a date style", 1, "-5", "-5"],
    ["a serial far beyond any calendar", 1, "99999999999999999", "99999999999999999"],
  ])("number format %s", async (_name, style, value, text) => {
    const bytes = await workbook({ styles: dateStyles, sheet: `<row><c r="A1" s="${style}"><v>${value}</v></c><c r="B1" s="${style}" t="str"><v>${value}</v></c></row>` });
    expect(await readXlsxRows(bytes)).toEqual([[text, value]]);
  });

  it("the first sheet element's relationship names the sheet, whatever its file", async () => {
    const bytes = await workbook({
      workbook: `<workbook><sheets><sheet name="Liste" sheetId="3" r:id="rId7"/><sheet name="B" r:id="rId1"/></sheets></workbook>`,
      rels: `<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/><Relationship Target="/xl/worksheets/sheet3.xml" Type="t" Id="rId7"/></Relationships>`,
      sheets: { "sheet1.xml": `<row><c t="inlineStr"><is><t>un</t></is></c></row>`, "sheet3.xml": `<row><c t="inlineStr"><is><t>trois</t></is></c></row>` },
    });
    expect(await readXlsxRows(bytes)).toEqual([["trois"]]);
  });

  it("without a usable relationship the first sheet name in text order is read", async () => {
    const bytes = await workbook({
      rels: `<Relationships/>`,
      sheets: { "sheet2.xml": `<row><c t="inlineStr"><is><t>deux</t></is></c></row>`, "sheet10.xml": `<row><c t="inlineStr"><is><t>dix</t></is></c></row>` },
    });
    expect(await readXlsxRows(bytes)).toEqual([["dix"]]);
  });

  it.each([
    ["an archive cut short", async () => (await workbook({ sheet: "<row/>" })).slice(0, 200), ARCHIVE_INCOMPLETE],
    ["not an archive at all", async () => new TextEncoder().encode("PK nothing here"), ARCHIVE_INCOMPLETE],
    ["a workbook without worksheets", () => workbook({}), NO_SHEET],
    ["a column beyond XFD", () => workbook({ sheet: `<row><c r="XFE1"><v>1</v></c></row>` }), BAD_CELL_REFERENCE],
    ["a reference of many letters", () => workbook({ sheet: `<row><c r="AAAAAAAAAAAAAAAAAAAAAAAAAAAAA1"><v>1</v></c></row>` }), BAD_CELL_REFERENCE],
    ["a local header beyond the file", async () => {
      const bytes = await buildZip([{ name: "xl/worksheets/sheet1.xml", text: "<row/>" }]);
      const view = new DataView(bytes.buffer);
      const end = bytes.length - 22;
      const central = view.getUint32(end + 16, true);
      view.setUint32(central + 42, 0x7fffffff, true);
      return bytes;
    }, ARCHIVE_INCOMPLETE],
  ])("%s fails with its message", async (_name, make, message) => {
    await expect(readXlsxRows(await make())).rejects.toThrow(message);
  });

  it("damaged compressed data fails with the decompressor's own error", async () => {
    const bytes = await buildZip([
      { name: "xl/worksheets/sheet1.xml", data: Uint8Array.from([0xff, 0xff, 0xff, 0xff, 0xff]), method: 0 },
    ]);
    // A stored part is no error; a deflated part that is garbage is.
    expect(await readXlsxRows(bytes)).toEqual([]);
    const broken = await buildZip([{ name: "xl/worksheets/sheet1.xml", deflated: Uint8Array.from([0xff, 0xff, 0xff]) }]);
    await expect(readXlsxRows(broken)).rejects.toThrow();
  });

  it("parts that inflate beyond the limits stop with a clear message", async () => {
    expect(zipLimits.entryBytes).toBeLessThanOrEqual(64 * 1024 * 1024);
    expect(zipLimits.totalBytes).toBeLessThanOrEqual(256 * 1024 * 1024);
    const limits = { entryBytes: 1024 * 1024, totalBytes: 1536 * 1024 };
    const spaces = new Uint8Array(1024 * 1024 + 1).fill(0x20);
    const one = await buildZip([{ name: "xl/worksheets/sheet1.xml", data: spaces }]);
    expect(one.length).toBeLessThan(8 * 1024);
    await expect(readXlsxRows(one, limits)).rejects.toThrow(ARCHIVE_TOO_LARGE);
    const stored = await buildZip([{ name: "xl/worksheets/sheet1.xml", data: spaces, method: 0 }]);
    await expect(readXlsxRows(stored, limits)).rejects.toThrow(ARCHIVE_TOO_LARGE);
    const half = spaces.subarray(0, 800 * 1024);
    const two = await buildZip([{ name: "xl/worksheets/sheet1.xml", data: half }, { name: "xl/styles.xml", data: half }]);
    await expect(readXlsxRows(two, limits)).rejects.toThrow(ARCHIVE_TOO_LARGE);
    await expect(readXlsxRows(two, { entryBytes: 1024 * 1024, totalBytes: 2 * 1024 * 1024 })).resolves.toEqual([]);
  });

  it("a bomb stops near its cap: the rest of the part is never inflated", async () => {
    const Real = globalThis.DecompressionStream;
    let produced = 0;
    // Counts what the platform's stream puts out, whatever the reader keeps.
    class Counting {
      readonly writable: WritableStream<BufferSource>;
      readonly readable: ReadableStream<Uint8Array>;
      constructor(format: CompressionFormat) {
        const real = new Real(format);
        this.writable = real.writable;
        this.readable = real.readable.pipeThrough(
          new TransformStream<Uint8Array, Uint8Array>({ transform(c, ctl) { produced += c.length; ctl.enqueue(c); } }));
      }
    }
    const bomb = await buildZip([{ name: "xl/worksheets/sheet1.xml", deflated: await deflatedZeros(256 * 1024 * 1024) }]);
    expect(bomb.length).toBeLessThan(1024 * 1024);
    vi.stubGlobal("DecompressionStream", Counting);
    try {
      await expect(readXlsxRows(bomb, { entryBytes: 1024 * 1024, totalBytes: 2 * 1024 * 1024 })).rejects.toThrow(ARCHIVE_TOO_LARGE);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(produced).toBeGreaterThan(1024 * 1024);
    expect(produced).toBeLessThan(48 * 1024 * 1024);
  }, 60000);

  it("padding cells up to far columns is bounded", async () => {
    const rows = Array.from({ length: 300 }, (_, i) => `<row><c r="XFC${i + 1}"><v>1</v></c></row>`).join("");
    await expect(readXlsxRows(await workbook({ sheet: rows }))).rejects.toThrow("Fichier Excel trop volumineux");
  });
});

describe("readZipEntries", () => {
  it("keeps the accepted entries, stored or deflated, with local extra fields and a trailing comment", async () => {
    const bytes = await buildZip([
      { name: "a.txt", text: "stored é", method: 0 },
      { name: "skip.bin", text: "never read" },
      { name: "b.txt", text: "deflated ".repeat(50), localExtra: 9 },
    ], "comment ".repeat(100));
    const entries = await readZipEntries(bytes, (n) => n.endsWith(".txt"));
    expect([...entries]).toEqual([["a.txt", "stored é"], ["b.txt", "deflated ".repeat(50)]]);
  });

  it("inflateRaw undoes the platform's raw DEFLATE", async () => {
    const text = new TextEncoder().encode("Jean;Dupont\n".repeat(1000));
    const packed = await deflateRaw(text);
    expect(packed.length).toBeLessThan(text.length / 10);
    expect(new TextDecoder().decode(await inflateRaw(packed))).toBe("Jean;Dupont\n".repeat(1000));
    await expect(inflateRaw(packed, 100)).rejects.toThrow(ARCHIVE_TOO_LARGE);
  });
});

describe("entities and references", () => {
  it.each([
    ["&lt;b&gt; &quot;x&quot; &apos;y&apos;", "<b> \"x\" 'y'"], ["&amp;lt;", "&lt;"], ["&#233;t&#xE9;&#X20ac;", "été€"],
    ["&#1114112;&#xD800;&#x110000;", "\uFFFD\uFFFD\uFFFD"], ["&#99999999999;", "&#99999999999;"], ["plain", "plain"],
  ])("decodeXmlEntities(%j) = %j", (text, out) => expect(decodeXmlEntities(text)).toBe(out));

  it.each([["A1", 0], ["Z9", 25], ["AA1", 26], ["AB12", 27], ["XFD1", 16383]])("columnIndex(%s) = %i", (ref, n) => expect(columnIndex(ref)).toBe(n));

  it("sharedStringText joins runs and phonetic runs, with or without attributes", () => {
    expect(sharedStringText(`<r><t>Ma</t></r><r><rPr/><t xml:space="preserve">rie </t></r><rPh sb="0"><t>フ</t></rPh><t/>`)).toBe("Marie フ");
  });
});
